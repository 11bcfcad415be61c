/*
 * Hosts a player window that fills its parent and feeds it selections through the shared record
 * information. The player is initialised before it gets that information. Selecting a camera runs
 * the event loop until the player has handled it, and then sets the time.
 */
#include "playerwindow/CTestMainWindow.h"

#include "platform/clock.h"

#include <QCoreApplication>

#include <chrono>
#include <ctime>

namespace playerwindow {

CTestMainWindow::CTestMainWindow() {
  m_player = std::make_unique<CPlayerWnd>(this);
  m_initialised = m_player->InitPlayer();
  m_player->SetCameraRecordInfo(&m_info);
  m_player->show();
}

CTestMainWindow::~CTestMainWindow() { m_player.reset(); }

void CTestMainWindow::resizeEvent(QResizeEvent*) { m_player->setGeometry(rect()); }

std::optional<CameraRecordEntry> CTestMainWindow::FindCamera(const std::wstring& folder, int number) {
  for (const CameraRecordEntry& entry : m_info.GetCameraList(folder, false))
    if (entry.number == number) return entry;
  return std::nullopt;
}

void CTestMainWindow::Select(const CameraRecordEntry& camera, std::int64_t t, int milliseconds) {
  // As a person does it in the record selector: the camera first, and once the player has
  // applied it, the time.
  const int before = m_player->HandledCount(CPlayerWnd::kCameraSelectionChanged);
  // The count is read before this call, so that a change handled at once is still noticed.
  m_info.SelectCamera(camera);
  // After ten seconds the time is selected anyway.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (m_player->HandledCount(CPlayerWnd::kCameraSelectionChanged) == before &&
         std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  SelectTime(t, milliseconds);
}

void CTestMainWindow::SelectTime(std::int64_t t, int milliseconds) {
  std::tm f{};
  if (!platform::LocalTime64(t, &f)) return;
  // std::tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  m_info.SetSelectedTime(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, milliseconds);
}

}  // namespace playerwindow

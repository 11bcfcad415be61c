// The player window as the main dialog holds it: created as a child, initialised, given the
// dialog's record information; selections go through the record information as the record
// selector writes them (camera, then date and time).
#pragma once

#include "windows/CPlayerWnd.h"
#include "index/CCameraRecordInfo.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace playerwindow {

class CTestMainWindow final : public QWidget {
 public:
  CTestMainWindow();
  ~CTestMainWindow() override;

  bool Initialised() const { return m_initialised; }
  CPlayerWnd& Player() { return *m_player; }
  CCameraRecordInfo& RecordInfo() { return m_info; }

  // The camera of the folder with that number (the folder is scanned once).
  std::optional<CameraRecordEntry> FindCamera(const std::wstring& folder, int number);
  // Selects the camera, then the local time t with milliseconds.
  void Select(const CameraRecordEntry& camera, std::int64_t t, int milliseconds = 0);
  void SelectTime(std::int64_t t, int milliseconds = 0);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CCameraRecordInfo m_info;  // outlives the player window, which listens to it
  std::unique_ptr<CPlayerWnd> m_player;
  bool m_initialised = false;
};

}  // namespace playerwindow

#include "CSnapshotItem.h"

#include "SnapshotFiles.h"
#include "ToolbarAbi/MonitorInterfaces.h"
#include "ToolbarFrame/CToolbarItemWindow.h"
#include "ToolbarFrame/ItemModule.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/ui/WaitCursor.h"
#include "base/CDirOperation.h"
#include "widgets/CGdiplusBtn.h"
#include "base/CResourceText.h"

#include <QApplication>
#include <QMetaObject>

#include <ctime>
#include <filesystem>

namespace {

const char kModule[] = "ToolbarSnapshot";

}  // namespace

CSnapshotItem::CSnapshotItem() { ToolbarFrame::CountItem(kModule, 1); }

CSnapshotItem::~CSnapshotItem() { ToolbarFrame::CountItem(kModule, -1); }

bool CSnapshotItem::Create(QWidget* parent) {
  m_window = new ToolbarFrame::CButtonItemWindow(parent, kModule, ToolbarFrame::ItemText(kNameTextId));
  m_window->Button()->setEnabled(false);  // until the player couples a monitor view
  m_window->OnClicked([this] { OnClicked(); });
  m_model.AddListener(this);
  m_model.m_window = m_window;
  // The window may go with its parent before the item: the model then tells it nothing more.
  QObject::connect(m_window, &QObject::destroyed, [this] { m_model.RemoveListener(this); });
  return true;
}

void CSnapshotItem::Destroy() {
  delete m_window.data();
  m_model.RemoveListener(this);
  delete this;
}

int CSnapshotItem::SetState(int placement) { return ToolbarFrame::PlaceItemWindow(m_window.data(), placement); }

QWidget* CSnapshotItem::GetWindow() { return m_window.data(); }

void CSnapshotItem::OnStateChanged(int state) {
  if (!m_window) return;
  CGdiplusBtn* button = m_window->Button();
  const bool pushed = state == 1;
  QMetaObject::invokeMethod(button, [button, pushed] { button->SetState(pushed); }, Qt::QueuedConnection);
}

void CSnapshotItem::OnEnabledChanged(int enabled) {
  if (m_window) m_window->Button()->setEnabled(enabled != 0);
}

void CSnapshotItem::OnClicked() {
  if (m_monitor == nullptr) {
    // A host without monitor views sees a press and a release.
    m_model.SetState(1);
    m_model.SetState(0);
    return;
  }
  // The camera name and the clock come from the player's listener; without it there is
  // nothing to name the file after.
  if (m_model.m_hostListener == nullptr) {
    ToolbarFrame::ShowItemMessage(kNotSavedTextId);
    return;
  }
  SaveSnapshot();
}

bool CSnapshotItem::SaveSnapshot() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) {
    ToolbarFrame::ShowItemMessage(kNotSavedTextId);
    return false;
  }
  const std::wstring root = platform::WidePath(program.parent_path()) + L"/Snapshot";
  const char16_t* camera = m_model.GetCameraName();
  const std::wstring name = snapshot::FolderNameOfCamera(platform::Utf16ToWide(camera ? camera : u""));

  const timeval32 now = m_model.GetCurrentTime();
  const std::time_t seconds = now.tv_sec;
  std::tm local{};
  const bool brokenDown = localtime_r(&seconds, &local) != nullptr;
  CResourceText* texts = CResourceText::GetInstance();
  const std::wstring folder =
      snapshot::DayFolder(texts->GetText(105190), root, name, brokenDown ? local.tm_year + 1900 : 0,
                          brokenDown ? local.tm_mon + 1 : 0, brokenDown ? local.tm_mday : 0);
  const std::wstring file =
      snapshot::TimeFileName(texts->GetText(106051), brokenDown ? local.tm_hour : -1, brokenDown ? local.tm_min : -1,
                             brokenDown ? local.tm_sec : -1, now.tv_usec / 10000);
  if (folder.empty()) {
    ToolbarFrame::ShowItemMessage(kNoFolderTextId);
    return false;
  }

  bool saved = false;
  {
    platform::CWaitCursor wait;
    // A folder that cannot be made, like a picture that cannot be written, is told once the
    // wait cursor is gone.
    const CDirOperation dir(folder);
    if (dir.IsDirectory() || dir.MakeSureExists()) {
      const fs::path path = snapshot::FreeSnapshotPath(platform::FsPath(folder), file);
      IMonitorImageSourceBase* source = m_monitor->GetImageSource();
      if (source != nullptr) {
        source->BeginFrame();
        try {
          platform::CImage picture;
          source->GetImage(&picture);
          saved = !picture.IsNull() && snapshot::WriteJpeg(picture, path);
        } catch (...) {
          saved = false;  // a picture source that throws saves nothing
        }
        source->EndFrame();
      }
    }
  }
  if (!saved) ToolbarFrame::ShowItemMessage(kNotSavedTextId);
  return saved;
}

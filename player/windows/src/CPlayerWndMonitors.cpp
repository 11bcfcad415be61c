// The player window's monitors: the layout of the one monitor, what a stop and a camera
// selection do to the monitors, and the wiring of monitor 0's tool-bar items.
#include "windows/CPlayerWnd.h"

#include "windows/CCameraToolbar.h"
#include "windows/CMonitorFrame.h"
#include "windows/CMonitorView.h"
#include "windows/CToolbarItemLoader.h"
#include "windows/ImageSources.h"
#include "ToolbarAbi/CameraNameModel.h"
#include "ToolbarAbi/ToolbarItem.h"
#include "ToolbarAbi/ToolbarItemModel.h"
#include "model/CPlayImageSource.h"
#include "model/IPlayMonitorFileStore.h"
#include "platform/text.h"

#include <QApplication>

#include <boost/make_shared.hpp>

namespace {

// COLORREF keeps red in the lowest byte; equal bytes give the same grey in either order.
constexpr platform::COLORREF kToolbarBackground = 0x444444;
// Read from the low byte up: red 0x99, green 0xCC, blue 0x33.
constexpr platform::COLORREF kCameraNameColour = 0x33CC99;

// The items of a bar and of its overflow pop-up, in order.
template <class F>
void ForEachItem(CCameraToolbar* bar, F&& f) {
  if (bar == nullptr) return;
  // The count is taken once, so the callback must not add or remove items.
  const int count = bar->GetItemCount(true);
  for (int i = 0; i < count; ++i)
    if (ICameraToolbarItem* item = bar->GetItem(i, true)) f(item);
}

}  // namespace

// Builds the single monitor from the inside of a frame: view, optional tool bar, then the entry in
// m_monitors. The entry is stored near the end, so a failure before that leaves the map empty.
void CPlayerWnd::BuildMonitorLayout() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  setUpdatesEnabled(false);
  try {
    Lock hold(m_playerLock);
    // Removes the monitors of an earlier layout, so the layout can be built again.
    StopPlayback(true);
    m_panel->EnableControls(false);
    m_monitorArea->SetGrid(1, 1, false, -1, -1);
    const int index = 0;
    const auto frame = boost::dynamic_pointer_cast<CMonitorFrame<CSolidLineFrameDrawer>>(
        m_monitorArea->AddSubView(index, platform::RECT{0, 0, 1, 1}));
    // Null covers both a failed creation and a subview of another type.
    if (!frame) throw std::wstring(L"画像表示ウインドウのCreateに失敗");
    const auto view = boost::make_shared<CMonitorView>();
    if (!view->Create(frame->GetWindow())) throw std::wstring(L"画像表示ウインドウのCreateに失敗");
    CCameraToolbar* toolbar = nullptr;
    // Without a loader the monitor simply has no tool bar; later steps accept a null one.
    if (CToolbarItemLoader* loader = CToolbarItemLoader::Instance()) {
      toolbar = loader->CreateCameraToolbar(frame->GetWindow(), 0);
      if (toolbar != nullptr) {
        toolbar->SetBackgroundColor(kToolbarBackground);
        toolbar->raise();
      }
    }
    frame->Attach(index, view, toolbar);
    view->SetImageSource(boost::make_shared<CImageSourceNull>());
    ResetToolbarItems();
    MonitorEntry entry;
    entry.frame = frame;
    entry.view = view;
    entry.toolbar = toolbar;
    m_monitors[index] = entry;
    // Stays disabled until OnJumpDone.
    EnableToolbar0(false);
    m_monitorArea->LayoutSubViews();
  } catch (...) {
    // The layout ends early; the window stays without a usable monitor.
  }
  // Reached after success and failure alike. Qt stacks override cursors, so each set needs its own
  // restore.
  setUpdatesEnabled(true);
  QApplication::restoreOverrideCursor();
}

// Puts each item model back to state 0 and repaints the bar once at the end, not once per item.
void CPlayerWnd::ResetToolbarItems() {
  if (m_monitors.empty()) return;
  CCameraToolbar* bar = Entry0().toolbar;
  bool any = false;
  ForEachItem(bar, [&](ICameraToolbarItem* item) {
    if (IToolbarItemModel* model = item->GetModel()) {
      model->SetState(0);
      any = true;
    }
  });
  if (any && bar != nullptr) bar->repaint();
}

void CPlayerWnd::EnableToolbar0(bool enable) {
  if (CCameraToolbar* bar = Entry0().toolbar) bar->setEnabled(enable);
}

void CPlayerWnd::StopMonitors(bool clear) {
  if (clear) {
    Lock hold(m_playerLock);
    CToolbarItemLoader* loader = CToolbarItemLoader::Instance();
    // Each bar is a child of its frame's window. Were the frames removed first, Qt would delete
    // the bars with them and the loader would be left with dead pointers.
    for (auto& [index, entry] : m_monitors)
      if (entry.toolbar != nullptr && loader != nullptr) loader->DestroyCameraToolbar(entry.toolbar);
    m_monitors.clear();
    if (m_monitorArea) m_monitorArea->RemoveAllSubViews();
    return;
  }
  for (auto& [index, entry] : m_monitors) {
    if (!entry.view) continue;
    // Drops the source that reads from the store, then repaints so that the old picture does not
    // linger.
    entry.view->ResetImageSource();
    if (QWidget* window = entry.view->GetWindow()) window->update();
  }
}

// Gives each monitor a fresh source on the new store, so m_fileStore has to be set. A camera
// without a store still gets a source, bound to an empty pointer.
void CPlayerWnd::BindMonitors() {
  for (auto& [index, entry] : m_monitors) {
    boost::shared_ptr<CPlayMonitorFileStoreCamera> cameraStore;
    m_fileStore->GetCameraStore(cameraStore, entry.camera);
    // From here on the camera's store reports new items through OnFileStoreCameraNotify.
    if (cameraStore) cameraStore->AddListener(this);
    const auto source = boost::make_shared<CPlayImageSource>();
    source->Bind(&m_clock, entry.camera, cameraStore, &m_readyCollector);
    if (entry.view) entry.view->SetImageSource(source);
  }
}

void CPlayerWnd::RepaintMonitors() {
  for (auto& [index, entry] : m_monitors)
    if (entry.view)
      if (QWidget* window = entry.view->GetWindow()) window->repaint();
}

void CPlayerWnd::WireToolbarItems(const MonitorEntry& entry) {
  ForEachItem(entry.toolbar, [&](ICameraToolbarItem* item) {
    switch (item->GetID()) {
      case ToolbarAbi::kCameraNameItem:
        // The model comes from a loaded library, so its type is checked before the name is set.
        if (auto* model = dynamic_cast<CCameraNameModel*>(item->GetModel())) {
          const std::u16string name = platform::WideToUtf16(entry.name);
          model->SetCameraName(name.c_str());
          model->SetStatusColor(kCameraNameColour);
        }
        break;
      case ToolbarAbi::kSnapshotItem:
      case ToolbarAbi::kSpeakerItem:
      case 10:
        // A plain pointer: the entry owns the model, and m_previousToolbarModels keeps the former
        // one alive until this line has replaced it.
        if (IToolbarItemModel* model = item->GetModel()) model->m_hostListener = entry.toolbarModel.get();
        if (item->GetID() == ToolbarAbi::kSpeakerItem) item->SetPlayExtension(this);
        break;
      case ToolbarAbi::kDigitalZoomItem:
        // A zoom chosen for the previous camera is not carried over to the new one.
        if (auto* zoom = dynamic_cast<CDigitalZoomItem*>(item)) zoom->ResetZoom();
        break;
      default: break;
    }
  });
}

bool CPlayerWnd::HasPicture() const {
  // Uses find, not Entry0, so that asking does not create a monitor. An image width of 0 counts as
  // no picture.
  const auto found = m_monitors.find(0);
  return found != m_monitors.end() && found->second.view && found->second.view->GetImageWidth() > 0;
}

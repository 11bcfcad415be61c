// The playback hub: the monitor area over the control panel, the play clock with its status,
// speed and ready collector, the downloaded ranges, the control-panel model, the file store and
// time range of the selected camera's record kind, the refresh director and the monitors.
//
// Worker threads (refresh director, file stores, downloaders, record-information jobs) reach
// the window only through its listener faces, which post WM_APP+9 to +17; the work happens in
// the handlers on the UI thread under the player lock (re-entrant). Order: record-information
// lock before player lock. A stop drops every queued WM_APP message of the window.
//
// For tool-bar items the window is the IPlayExtension. GetCurrentTime and GetPlayData may be
// called from any thread: the first takes only the clock's lock; the second reads the file
// store through a share that the window publishes after Open and SetCameras and withdraws on
// every stop, so a store replaced meanwhile stays alive until the call ends. Neither takes the
// player lock.
#pragma once

#include "clock/DownloadedRanges.h"
#include "clock/ModelPlayerControlPanel.h"
#include "clock/MonitorReadyCollector.h"
#include "clock/PlayTime.h"
#include "clock/PlayerSpeed.h"
#include "clock/PlayerStatus.h"
#include "clock/RefreshDirector.h"
#include "windows/CPlayToolbarModelListener.h"
#include "windows/CPlayerPrinter.h"
#include "windows/CViewBaseWnd.h"
#include "windows/CViewPlayerControlPanel.h"
#include "ToolbarAbi/PlayExtension.h"
#include "index/CCameraRecordInfo.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/ITimeRange.h"
#include "platform/systemtime.h"
#include "platform/ui/PostedMessages.h"

#include <QWidget>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CCameraToolbar;
class CMonitorView;
class IMonitorImageSourceBase;
class CSolidLineFrameDrawer;
class IPlayMonitorFileStore;
template <typename FrameDrawer>
class CMonitorFrame;

class CPlayerWnd final : public QWidget,
                         public CViewBaseWnd::IListener,
                         public CPlayMonitorFileStoreCamera::IFileStoreCameraListener,
                         public CRefreshDirector::IRefreshDirectorListener,
                         public CDownloadedRanges::IDownloadedRangesListener,
                         public ITimeRange::ITimeRangeListener,
                         public CViewPlayerControlPanel::IViewPlayerControlPanelListener,
                         public CCameraRecordInfo::IParserListener,
                         public IPlayExtension,
                         public CPlayerStatus::IPlayerStatusListener,
                         public CPlayerSpeed::IPlayerSpeedListener {
 public:
  // The window's messages.
  enum : unsigned {
    kRefresh = platform::ui::WM_APP + 9,
    kFileStoreCameraChanged = platform::ui::WM_APP + 10,
    kDownloadedRangesChanged = platform::ui::WM_APP + 11,
    kJumpDone = platform::ui::WM_APP + 12,
    kTimeRangeChanged = platform::ui::WM_APP + 13,
    kTimeRangeMovedBack = platform::ui::WM_APP + 14,
    kTimeRangeMovedForward = platform::ui::WM_APP + 15,
    kCameraSelectionChanged = platform::ui::WM_APP + 16,
    kPlayerStatusChanged = platform::ui::WM_APP + 17,
  };
  // Record kinds of the player and of a monitor entry.
  enum : int { kKindContinuous = 1, kKindEvent = 2, kKindTriggerEvent = 3, kKindNone = 4 };
  static constexpr int kPanelHeight = 64;

  struct MonitorEntry {
    boost::shared_ptr<CMonitorFrame<CSolidLineFrameDrawer>> frame;
    boost::shared_ptr<CMonitorView> view;
    CCameraToolbar* toolbar = nullptr;  // the tool-bar item loader's
    int camera = 0;
    std::wstring name;
    int kind = 0;
    boost::shared_ptr<CPlayToolbarModelListener> toolbarModel;
  };

  // Creates the window as a (visible) child of parent with the control panel and the monitor
  // area (the window's creation).
  explicit CPlayerWnd(QWidget* parent = nullptr);
  // The window's destruction first (leaves the downloaded ranges, stops playback clearing the
  // monitors), then the members.
  ~CPlayerWnd() override;

  bool InitPlayer();
  void SetCameraRecordInfo(CCameraRecordInfo* info);
  // Callers other than the window's destruction hold the player lock.
  void StopPlayback(bool clearMonitors);
  void JumpToTime(int seconds, int microseconds);
  void ResetToolbarItems();
  void BuildMonitorLayout();

  // CViewBaseWnd::IListener.
  void OnPaintBackground(QPainter* painter, const platform::RECT& logical) override;
  // CPlayMonitorFileStoreCamera::IFileStoreCameraListener (a store's worker).
  void OnFileStoreCameraNotify(int camera) override;
  // CRefreshDirector::IRefreshDirectorListener (the refresh worker).
  void OnTick() override;
  // CDownloadedRanges::IDownloadedRangesListener (any thread).
  void OnDownloadedRangesChanged() override;
  // ITimeRange::ITimeRangeListener (the caller of the range).
  void OnRangeChanged() override;
  void OnMovedBack(boost::any time) override;
  void OnMovedForward(boost::any time) override;
  // CViewPlayerControlPanel::IViewPlayerControlPanelListener: the print dialog, then one job
  // per monitor (CPlayerWndPrint.cpp).
  void OnPrint() override;
  // One monitor's page on an active painter of the window's printer.
  void PrintPage(QPainter& dc, IMonitorImageSourceBase* source, const std::wstring& cameraName);
  // CCameraRecordInfo::IParserListener.
  void OnCameraFound(CameraRecordEntry) override {}
  void OnDateFound(std::wstring) override {}
  void OnTimeFound(std::wstring, std::wstring) override {}
  void OnFileFound(RecordFileEntry) override {}
  void OnCameraSelected(CameraRecordEntry entry) override;
  void OnDateTimeSelected(int year, int month, int day, int hour, int minute, int second, int fraction) override;
  void OnSelectionCleared() override;
  // IPlayExtension.
  void AddListener(IPlayExtensionListener* listener) override { m_extensionListeners.insert(listener); }
  void RemoveListener(IPlayExtensionListener* listener) override { m_extensionListeners.erase(listener); }
  BOOL32 GetPlayData(int camera, timeval32 time, boost::shared_ptr<IPlayObject>& out) override;
  BOOL32 GetCurrentTime(timeval32* out) override;
  BOOL32 GetPlayStatus(int* out) override;
  BOOL32 GetPlaySpeed(double* out) override;
  // CPlayerStatus::IPlayerStatusListener and CPlayerSpeed::IPlayerSpeedListener (UI thread).
  void OnStatusChanged(int previousStatus) override;
  void OnSpeedChanged() override;

  // Maps a raw record kind of the record information to a monitor's kind.
  static int MapRecordKind(int rawKind);

  // What the window runs, for the program that holds it and for the tests.
  platform::ui::CWindowHandle Handle() const { return m_messages->Handle(); }
  CPlayTime& Clock() { return m_clock; }
  CPlayerStatus& Status() { return m_status; }
  CPlayerSpeed& Speed() { return m_speed; }
  CDownloadedRanges& DownloadedRanges() { return m_downloadedRanges; }
  CViewPlayerControlPanel& ControlPanel() { return *m_panel; }
  const boost::shared_ptr<CModelPlayerControlPanel>& Model() const { return m_model; }
  CViewBaseWnd& MonitorArea() { return *m_monitorArea; }
  ITimeRange* TimeRange() const { return m_timeRange.get(); }
  IPlayMonitorFileStore* FileStore() const { return m_fileStore.get(); }
  int GetRecordKind() const { return m_recordKind; }
  const std::map<int, MonitorEntry>& Monitors() const { return m_monitors; }
  bool IsJumpPending() const { return m_jumpPending; }
  // Whether monitor 0 shows a picture (not a placard or black).
  bool HasPicture() const;
  // How many messages of that number the window has handled.
  int HandledCount(unsigned number) const;
  // The printer and its settings, from the window's creation on.
  CPlayerPrinter& Printer() { return *m_printer; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  using Lock = std::lock_guard<std::recursive_mutex>;

  void OnMessage(const platform::ui::Message& message);
  void OnRefresh();
  void OnFileStoreCameraChanged(int camera, bool fromStore);
  // After a jump: a clock outside every record file of the list moves onto the next file in
  // the play direction.
  void SnapIntoRecordedData(const std::vector<CPlayMonitorFileStoreCamera::ItemPtr>& files);
  void OnDownloadedRangesMessage();
  void OnJumpDone();
  void OnTimeRangeChanged();
  void OnTimeRangeMoved(std::deque<SYSTEMTIME>& queue);
  void OnCameraSelectionChanged();
  void OnPlayerStatusChanged();
  void OnDisabled();
  MonitorEntry& Entry0();
  void EnableToolbar0(bool enable);
  void Publish(std::shared_ptr<IPlayMonitorFileStore> store);
  // The monitors' part of a stop: cleared (tool bars destroyed, frames removed) or given the
  // null image source back.
  void StopMonitors(bool clear);
  // Every monitor gets the image source of its camera's store.
  void BindMonitors();
  void RepaintMonitors();
  void WireToolbarItems(const MonitorEntry& entry);

  std::unique_ptr<platform::ui::CPostedMessages> m_messages;
  platform::ui::CWindowHandle m_handle;  // where the listener faces post, from any thread
  std::atomic<bool> m_refreshReady{true};  // the previous refresh has been painted
  std::shared_ptr<IPlayMonitorFileStore> m_fileStore;
  CMonitorReadyCollector m_readyCollector;
  CDownloadedRanges m_downloadedRanges;
  CPlayTime m_clock;
  CPlayerSpeed m_speed;
  CPlayerStatus m_status;
  std::unique_ptr<CViewPlayerControlPanel> m_panel;
  boost::shared_ptr<CModelPlayerControlPanel> m_model;
  std::unique_ptr<ITimeRange> m_timeRange;
  std::unique_ptr<CViewBaseWnd> m_monitorArea;
  std::map<int, MonitorEntry> m_monitors;
  CRefreshDirector m_refreshDirector;
  int m_recordKind = kKindNone;
  std::recursive_mutex m_playerLock;
  bool m_jumpPending = false;
  bool m_selecting = false;
  CCameraRecordInfo* m_recordInfo = nullptr;
  std::set<IPlayExtensionListener*> m_extensionListeners;
  std::mutex m_queueLock;  // the two queues
  std::deque<SYSTEMTIME> m_movedForward;
  std::deque<SYSTEMTIME> m_movedBack;
  // Monitor 0's earlier tool-bar models, kept until the items have the new one.
  std::vector<boost::shared_ptr<CPlayToolbarModelListener>> m_previousToolbarModels;
  // The file store as GetPlayData sees it.
  mutable std::mutex m_publishLock;
  std::shared_ptr<IPlayMonitorFileStore> m_published;
  std::map<unsigned, int> m_handled;
  std::unique_ptr<CPlayerPrinter> m_printer = std::make_unique<CPlayerPrinter>();
};

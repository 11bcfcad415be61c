/*
 * Turns camera and time selections into playback of recorded camera files, shown in one monitor
 * above a control panel. Callbacks from the refresh director, stores and time ranges mostly just
 * post a message, and OnMessage hands each number to the handler that does the work. A camera
 * selection stops the old playback and builds store, time range and image source anew; a jump then
 * sets the clock and starts the ticks. m_playerLock guards this playback state, m_publishLock the
 * store that GetPlayData reads, and m_queueLock the queues of moved times. InitPlayer has to run
 * before the other calls.
 */
#include "windows/CPlayerWnd.h"

#include "windows/CMonitorView.h"
#include "model/CPlayData.h"
#include "model/CPlayImageSource.h"
#include "model/CPlayMonitorFileStoreBasic.h"
#include "model/CPlayMonitorFileStoreEvent.h"
#include "model/CPlayMonitorFileStoreTriggerEvent.h"
#include "model/IPlayFileItem.h"
#include "model/IPlayMonitorFileStore.h"
#include "model/TimeRanges.h"
#include "platform/clock.h"
#include "platform/ui/WaitCursor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <boost/any.hpp>
#include <boost/make_shared.hpp>

#include <ctime>
#include <thread>

namespace {

const QColor kBackground(0x33, 0x65, 0x98);

// The instant of local calendar fields that a play time can hold; -1 for fields that are out of
// range (the calendar would carry them into another date) or a time without an instant.
std::int64_t LocalInstant(int year, int month, int day, int hour, int minute, int second) {
  // MakeTime64 normalises the fields, so a wrong date still gives an instant; converting it back
  // shows the change. 31 April comes back as 1 May, the month 5 differs from 4, and the result is
  // -1.
  std::tm fields = platform::LocalFields(year, month, day, hour, minute, second);
  const std::int64_t t = platform::MakeTime64(&fields);
  // Play times hold their seconds in an int, and callers cast the result to one, so a later
  // instant would not survive the cast.
  if (t < 0 || t > INT32_MAX) return -1;
  std::tm back{};
  if (!platform::LocalTime64(t, &back)) return -1;
  // The hour is left out of the comparison on purpose, but hour 24 still fails: it carries into
  // the next day and the day differs.
  if (back.tm_year + 1900 != year || back.tm_mon + 1 != month || back.tm_mday != day || back.tm_min != minute ||
      back.tm_sec != second)
    return -1;
  return t;  // the hour may differ where daylight saving skips it: the zone's rules decide
}

}  // namespace

// Builds the child windows only. The model, the listeners and the monitor itself come with
// InitPlayer, which can report a failure.
CPlayerWnd::CPlayerWnd(QWidget* parent) : QWidget(parent) {
  // The callbacks of this class reach the window through this queue, so it exists before the
  // children.
  m_messages = std::make_unique<platform::ui::CPostedMessages>(
      [this](const platform::ui::Message& message) { OnMessage(message); });
  m_handle = m_messages->Handle();
  // Tells Qt not to erase the background before a paint; paintEvent draws nothing because the
  // children cover the area.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, Qt sends move events only while a button is held, and mouseMoveEvent could
  // not pass plain moves on to the parent.
  setMouseTracking(true);
  // WM_CREATE: the control panel, the monitor area with the window as its background painter.
  m_panel = std::make_unique<CViewPlayerControlPanel>(this);
  m_panel->show();
  m_monitorArea = std::make_unique<CViewBaseWnd>();
  if (m_monitorArea->Create(this)) m_monitorArea->SetPainter(this);
  // The printer comes with printing.
}

// Takes the window apart in dependency order: playback first, while the panel that StopPlayback
// uses still exists, then the listener registrations, then the objects themselves.
CPlayerWnd::~CPlayerWnd() {
  // WM_DESTROY.
  m_downloadedRanges.RemoveListener(this);
  {
    // StopMonitors takes this lock again on the same thread, so m_playerLock has to be recursive.
    Lock hold(m_playerLock);
    StopPlayback(true);
  }
  m_monitorArea.reset();
  // The members that others hold pointers into go in reverse order from here: the director's
  // worker first, so that no tick reaches a half-destroyed window.
  m_refreshDirector.Stop();
  m_status.RemoveListener(this);
  m_speed.RemoveListener(this);
  // The record info belongs to someone else and must still be alive here if one was set.
  if (m_recordInfo != nullptr) m_recordInfo->RemoveListener(this);
  m_timeRange.reset();
  m_panel.reset();
  m_model.reset();
}

// --- Set-up -----------------------------------------------------------------------------------

bool CPlayerWnd::InitPlayer() {
  // A throw at any step becomes a plain false. Registrations made before it stay in place until
  // the destructor removes them.
  try {
    m_model = boost::make_shared<CModelPlayerControlPanel>(&m_status, &m_speed, &m_clock);
    m_panel->SetModel(m_model);
    m_panel->SetListener(this);
    m_panel->EnableControls(false);
    m_clock.Attach(&m_speed, &m_status);
    m_speed.AddListener(this);
    m_status.AddListener(this);
    m_readyCollector.SetClock(&m_clock);
    m_downloadedRanges.AddListener(this);
    if (!m_refreshDirector.Start(this)) throw std::wstring(L"更新制御の初期化に失敗");
    m_recordKind = kKindNone;
    m_refreshReady = true;
    // Clears the record info, so SetCameraRecordInfo has to be called after InitPlayer or its
    // pointer is lost.
    m_recordInfo = nullptr;
    m_model->SetSecondFlag(true);
    // The layout calls StopPlayback, which stops the director started above. No ticks come until
    // JumpToTime resumes it.
    BuildMonitorLayout();
    m_jumpPending = false;
    return true;
  } catch (...) {
    return false;
  }
}

// Keeps a plain pointer without ownership; the destructor uses it to unregister.
void CPlayerWnd::SetCameraRecordInfo(CCameraRecordInfo* info) {
  m_recordInfo = info;
  if (info != nullptr) info->AddListener(this);
}

// Reads the counters that OnMessage raises, which include numbers that have no handler; a number
// not yet seen gives 0.
int CPlayerWnd::HandledCount(unsigned number) const {
  const auto found = m_handled.find(number);
  return found == m_handled.end() ? 0 : found->second;
}

// Indexing creates a blank entry when the map is empty. Code that must not bring a monitor into
// being checks m_monitors first, as StopPlayback and ResetToolbarItems do.
CPlayerWnd::MonitorEntry& CPlayerWnd::Entry0() { return m_monitors[0]; }

// Has its own lock so that GetPlayData need not wait for m_playerLock, which is held through whole
// repaints.
void CPlayerWnd::Publish(std::shared_ptr<IPlayMonitorFileStore> store) {
  std::lock_guard<std::mutex> hold(m_publishLock);
  m_published = std::move(store);
}

// --- Stop and jump ------------------------------------------------------------------------------

void CPlayerWnd::StopPlayback(bool clearMonitors) {
  // Stopped first, so that no new refresh is posted while the parts below are taken down.
  m_refreshDirector.Stop();
  if (m_status.GetStatus() != CPlayerStatus::kStop) m_status.SetStatus(CPlayerStatus::kStop);
  m_panel->EnableControls(false);
  // Guards against Entry0 creating a blank monitor when there is none.
  if (!m_monitors.empty()) {
    ResetToolbarItems();
    EnableToolbar0(false);
  }
  // The views let go of their image sources before the store behind them is released.
  StopMonitors(clearMonitors);
  // The previous range may hold a plain pointer to the store, so it is replaced before m_fileStore
  // is reset. The null range also keeps m_timeRange usable between recordings.
  m_timeRange = std::make_unique<CTimeRangeNull>(this, &m_clock);
  // GetPlayData lets go of the store first; a call running now keeps its own share.
  Publish(nullptr);
  m_fileStore.reset();
  m_recordKind = kKindNone;
  // Whatever was queued belongs to the stopped playback.
  while (m_handle.RemoveFrom(platform::ui::WM_APP) != 0) {
  }
  // A kRefresh dropped from the queue can no longer set this flag itself. Left false, it would
  // make OnTick post nothing ever again.
  m_refreshReady = true;
}

// Sets the clock first, then realigns the time range to it, wakes a suspended store and lets the
// ticks run. The controls come back later, through kJumpDone; after an exception that message is
// not posted and they stay as they were.
void CPlayerWnd::JumpToTime(int seconds, int microseconds) {
  try {
    Lock hold(m_playerLock);
    m_clock.SetTime(seconds, microseconds);
    if (m_timeRange) m_timeRange->Realign();
    if (m_fileStore && m_fileStore->IsSuspended()) m_fileStore->Resume();
    m_refreshDirector.Resume();
    m_handle.Post(kJumpDone);
  } catch (...) {
  }
}

// --- Listener faces ------------------------------------------------------------------------------

void CPlayerWnd::OnPaintBackground(QPainter* painter, const platform::RECT& logical) {
  // RECT excludes its right and bottom edges while a QRect made from two points includes both,
  // hence the minus one: 0 to 10 fills pixels 0 to 9.
  painter->fillRect(QRect(QPoint(logical.left, logical.top), QPoint(logical.right - 1, logical.bottom - 1)), kBackground);
}

// The last argument, 1, marks a notice from the store itself; OnTimeRangeChanged posts the same
// message with 0.
void CPlayerWnd::OnFileStoreCameraNotify(int camera) {
  m_handle.Post(kFileStoreCameraChanged, std::uintptr_t(camera), 1);
}

// Keeps at most one refresh under way. The first tick flips the flag and posts; if painting lasts
// three more ticks, those find false and post nothing until OnRefresh sets the flag again.
void CPlayerWnd::OnTick() {
  if (m_refreshReady.exchange(false)) m_handle.Post(kRefresh);
}

void CPlayerWnd::OnDownloadedRangesChanged() { m_handle.Post(kDownloadedRangesChanged); }

void CPlayerWnd::OnRangeChanged() { m_handle.Post(kTimeRangeChanged); }

// The time is queued before the message is posted, so the handler finds it. A value of another
// type gives a null cast and queues nothing; the message still goes out and the handler falls back
// on the clock time.
void CPlayerWnd::OnMovedBack(boost::any time) {
  if (const SYSTEMTIME* at = boost::any_cast<SYSTEMTIME>(&time)) {
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_movedBack.push_back(*at);
  }
  m_handle.Post(kTimeRangeMovedBack);
}

// Uses a queue of its own, so backward and forward times cannot be taken for each other.
void CPlayerWnd::OnMovedForward(boost::any time) {
  if (const SYSTEMTIME* at = boost::any_cast<SYSTEMTIME>(&time)) {
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_movedForward.push_back(*at);
  }
  m_handle.Post(kTimeRangeMovedForward);
}

void CPlayerWnd::OnStatusChanged(int) { m_handle.Post(kPlayerStatusChanged); }

void CPlayerWnd::OnSpeedChanged() {
  // Works on a copy, so a listener may add or remove registrations during its call without
  // breaking the iteration. Unlike a status change, this runs directly in the caller's thread.
  const std::set<IPlayExtensionListener*> listeners = m_extensionListeners;
  for (IPlayExtensionListener* listener : listeners) listener->OnSpeedChanged(this);
}

// --- Selection ---------------------------------------------------------------------------------

int CPlayerWnd::MapRecordKind(int rawKind) {
  if (rawKind == 2) return kKindEvent;
  if (rawKind == 4) return kKindTriggerEvent;
  return kKindContinuous;
}

void CPlayerWnd::OnCameraSelected(CameraRecordEntry entry) {
  MonitorEntry& monitor = Entry0();
  const int kind = MapRecordKind(entry.recordKind);
  // Selecting the same camera and kind again leaves the running playback alone.
  if (monitor.camera == entry.number && monitor.kind == kind) return;
  monitor.camera = entry.number;
  monitor.name = entry.name;
  monitor.kind = kind;
  // The items hold a plain pointer to the model until the selection handler gives them the
  // new one: the old one stays alive until then.
  if (monitor.toolbarModel) m_previousToolbarModels.push_back(monitor.toolbarModel);
  monitor.toolbarModel = boost::make_shared<CPlayToolbarModelListener>(&m_clock, entry.name, entry.number);
  // The message carries no camera. The handler reads monitor 0 when it runs, so of two quick
  // selections the later one wins, and StopPlayback drops the second message.
  m_handle.Post(kCameraSelectionChanged);
  m_selecting = false;
}

void CPlayerWnd::OnSelectionCleared() {
  MonitorEntry& monitor = Entry0();
  // With the number at 0, choosing the former nonzero camera again passes the equality check in
  // OnCameraSelected and restarts playback.
  monitor.camera = 0;
  monitor.name.clear();
  m_handle.Post(kCameraSelectionChanged);
}

// An hour or minute of -1 means that no time is chosen and rebuilds the playback without a jump. A
// negative second counts as 0.
void CPlayerWnd::OnDateTimeSelected(int year, int month, int day, int hour, int minute, int second, int fraction) {
  if (m_selecting) return;  // the echo of the window's own write
  if (hour == -1 || minute == -1) {
    m_handle.Post(kCameraSelectionChanged);
    return;
  }
  const std::int64_t t = LocalInstant(year, month, day, hour, minute, second < 0 ? 0 : second);
  if (t < 0) return;  // no such local time: the window stays as it is
  // The fraction is in milliseconds and the clock takes microseconds: 250 becomes 250000.
  JumpToTime(int(t), fraction * 1000);
  // The chosen time may lie in a gap between files. The flag lets the next item list move the
  // clock onto recorded data, for continuous recordings only.
  if (Entry0().kind == kKindContinuous) m_jumpPending = true;
}

// --- IPlayExtension ------------------------------------------------------------------------------

BOOL32 CPlayerWnd::GetPlayData(int camera, timeval32 time, boost::shared_ptr<IPlayObject>& out) {
  std::shared_ptr<IPlayMonitorFileStore> store;
  {
    std::lock_guard<std::mutex> hold(m_publishLock);
    store = m_published;
  }
  if (!store) return false;
  boost::shared_ptr<CPlayMonitorFileStoreCamera> cameraStore;
  store->GetCameraStore(cameraStore, camera);
  if (!cameraStore) return false;
  return playdata::GetPlayData(*cameraStore, time, out);
}

BOOL32 CPlayerWnd::GetCurrentTime(timeval32* out) {
  if (out == nullptr) return false;
  const PlayTimeValue now = m_clock.GetTime();
  out->tv_sec = now.seconds;
  out->tv_usec = now.microseconds;
  return true;
}

// Translates the internal status into fixed numbers for extensions, so the enum can change without
// affecting them.
BOOL32 CPlayerWnd::GetPlayStatus(int* out) {
  if (out == nullptr) return false;
  switch (m_status.GetStatus()) {
    case CPlayerStatus::kStop: *out = 0; break;
    case CPlayerStatus::kPlay: *out = 1; break;
    case CPlayerStatus::kReversePlay: *out = 2; break;
    // Both pauses give 3; a caller cannot tell the direction from it.
    case CPlayerStatus::kPause:
    case CPlayerStatus::kReversePause: *out = 3; break;
    default: *out = 4; break;
  }
  return true;
}

BOOL32 CPlayerWnd::GetPlaySpeed(double* out) {
  if (out == nullptr) return false;
  *out = m_speed.GetSpeed();
  return true;
}

// --- Messages ------------------------------------------------------------------------------------

void CPlayerWnd::OnMessage(const platform::ui::Message& message) {
  ++m_handled[message.number];
  switch (message.number) {
    case kRefresh: OnRefresh(); break;
    // An lParam of 1 means that the store itself sent the notice.
    case kFileStoreCameraChanged: OnFileStoreCameraChanged(int(message.wParam), message.lParam == 1); break;
    case kDownloadedRangesChanged: OnDownloadedRangesMessage(); break;
    case kJumpDone: OnJumpDone(); break;
    case kTimeRangeChanged: OnTimeRangeChanged(); break;
    case kTimeRangeMovedBack: OnTimeRangeMoved(m_movedBack); break;
    case kTimeRangeMovedForward: OnTimeRangeMoved(m_movedForward); break;
    case kCameraSelectionChanged: OnCameraSelectionChanged(); break;
    case kPlayerStatusChanged: OnPlayerStatusChanged(); break;
    default: break;
  }
}

// Paints synchronously under the player lock, so the refresh rate follows the speed of painting.
void CPlayerWnd::OnRefresh() {
  Lock hold(m_playerLock);
  RepaintMonitors();
  m_panel->RequestRefresh();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Set last: if it came before the painting, ticks could queue refreshes faster than they are
  // handled.
  m_refreshReady = true;
}

// Shows the files of one camera within the current range on the panel, and finishes a pending jump
// now that the item list is there.
void CPlayerWnd::OnFileStoreCameraChanged(int camera, bool fromStore) {
  Lock hold(m_playerLock);
  // A notice can arrive after a stop, when the store is already gone.
  if (!m_fileStore || !m_timeRange) return;
  const TimeSpan64 range = m_timeRange->GetRange();
  boost::shared_ptr<CPlayMonitorFileStoreCamera> cameraStore;
  m_fileStore->GetCameraStore(cameraStore, camera);
  if (!cameraStore) return;
  std::vector<CPlayMonitorFileStoreCamera::ItemPtr> items;
  try {
    items = cameraStore->GetItemsInRange(range.start, range.end);
  } catch (...) {
    return;  // a calendar failure of the store: nothing to show
  }
  // Placeholders are in the list but stand for no recorded file, so they are neither drawn nor
  // jumped to.
  std::vector<CPlayMonitorFileStoreCamera::ItemPtr> files;
  for (const auto& item : items)
    if (!item->IsPlaceholder()) files.push_back(item);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const TimeSpan64 span = files[i]->GetTimeRange();
    // The last argument is true just for the final span of a store notice: with three files the
    // calls pass false, false, true.
    m_model->AddDownloadedRange(span.start, span.end, fromStore && i + 1 == files.size());
  }
  // Tests items, not files: a list of nothing but placeholders still ends the pending jump,
  // without moving the clock.
  if (m_jumpPending && !items.empty()) {
    SnapIntoRecordedData(files);
    m_jumpPending = false;
  }
  // For a range change OnTimeRangeChanged has already asked for the refresh.
  if (fromStore) m_panel->RequestRefresh();
  // The span of an event file or trigger event is known only once its list has come.
  const bool eventKind = m_recordKind == kKindEvent || m_recordKind == kKindTriggerEvent;
  if (eventKind && !m_clock.HasRange()) m_timeRange->Realign();
}

// Moves the clock out of a gap, in the playing direction. With files 100 to 200 and 300 to 400 and
// the time 250, forward goes to 300 and reverse to 199.999999. At 450 forward wraps to 100; at 50
// reverse wraps to 399.999999. The files have to be in ascending time order.
void CPlayerWnd::SnapIntoRecordedData(const std::vector<CPlayMonitorFileStoreCamera::ItemPtr>& files) {
  if (files.empty()) return;
  const std::int64_t now = m_clock.GetTime().seconds;
  for (const auto& file : files)
    if (now >= file->GetBeginTime() && now < file->GetEndTime()) return;  // on recorded data already
  if (m_status.IsReverse()) {
    // The last file that ends before the time, else the last of the range.
    auto target = files.back();
    for (auto it = files.rbegin(); it != files.rend(); ++it)
      if ((*it)->GetEndTime() <= now) {
        target = *it;
        break;
      }
    // A file's end is exclusive, so its last playable instant is one microsecond earlier.
    m_clock.MoveTime(int(target->GetEndTime() - 1), 999999);
  } else {
    // The first file that begins after the time, else the first of the range.
    auto target = files.front();
    for (const auto& file : files)
      if (file->GetBeginTime() > now) {
        target = file;
        break;
      }
    m_clock.MoveTime(int(target->GetBeginTime()), 0);
  }
}

void CPlayerWnd::OnDownloadedRangesMessage() {
  Lock hold(m_playerLock);
  const TimeSpan64 range = m_model->GetRange();
  const std::vector<TimeSpan64> spans = m_downloadedRanges.GetRanges(range.start, range.end);
  // Cleared before refilling, so spans that no longer exist vanish; with no spans this is the
  // whole effect.
  m_model->ClearDownloadedRanges2();
  for (std::size_t i = 0; i < spans.size(); ++i)
    m_model->SetDownloadedRange2(spans[i].start, spans[i].end, i + 1 == spans.size());
}

// Undoes the disabling done by StopPlayback and OnDisabled, once the jump has set a time to play
// from.
void CPlayerWnd::OnJumpDone() {
  m_panel->EnableControls(true);
  EnableToolbar0(true);
}

void CPlayerWnd::OnTimeRangeChanged() {
  Lock hold(m_playerLock);
  if (m_fileStore) m_fileStore->Wake();
  for (const auto& [index, entry] : m_monitors)
    m_handle.Post(kFileStoreCameraChanged, std::uintptr_t(entry.camera), 0);
  m_handle.Post(kDownloadedRangesChanged);
  m_panel->RequestRefresh();
}

// Writes a time that the range moved to back into the record info. Each message takes one entry
// from its queue; an empty queue means the current clock time.
void CPlayerWnd::OnTimeRangeMoved(std::deque<SYSTEMTIME>& queue) {
  std::int64_t t = 0;
  int fraction = 0;
  bool fromQueue = false;
  SYSTEMTIME moved{};
  {
    // Held for the pop alone, so a callback adding times does not wait for the selection below.
    std::lock_guard<std::mutex> hold(m_queueLock);
    if (!queue.empty()) {
      moved = queue.front();
      queue.pop_front();
      fromQueue = true;
    }
  }
  if (fromQueue) {
    t = LocalInstant(moved.wYear, moved.wMonth, moved.wDay, moved.wHour, moved.wMinute, moved.wSecond);
    if (t < 0) return;
    fraction = moved.wMilliseconds;
  } else {
    const PlayTimeValue now = m_clock.GetTime();
    t = now.seconds;
    // The selection takes milliseconds, so the rest is cut off: 250999 microseconds become 250.
    fraction = now.microseconds / 1000;
  }
  std::tm local{};
  if (m_recordInfo == nullptr || !platform::LocalTime64(t, &local)) return;
  // SetSelectedTime can call back into OnDateTimeSelected. The flag makes that call return, where
  // it would otherwise jump again. It is cleared after a throw too.
  m_selecting = true;
  try {
    m_recordInfo->SetSelectedTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                  local.tm_sec, fraction);
  } catch (...) {
  }
  m_selecting = false;
}

// Replaces the playback by one for monitor 0's camera and kind. An early return leaves the null
// time range and nothing published. Even on success no ticks run until JumpToTime.
void CPlayerWnd::OnCameraSelectionChanged() {
  platform::CWaitCursor wait;
  Lock hold(m_playerLock);
  // The argument false keeps the monitors and tool bars, which are bound again further down.
  StopPlayback(false);
  MonitorEntry& monitor0 = Entry0();
  const std::set<int> cameras{monitor0.camera};
  m_recordKind = monitor0.kind;
  std::shared_ptr<IPlayMonitorFileStore> store;
  switch (m_recordKind) {
    case kKindContinuous: store = std::make_shared<CPlayMonitorFileStoreBasic>(); break;
    case kKindEvent: store = std::make_shared<CPlayMonitorFileStoreEvent>(); break;
    case kKindTriggerEvent: store = std::make_shared<CPlayMonitorFileStoreTriggerEvent>(); break;
    default: return;
  }
  m_fileStore = store;
  if (!m_fileStore->Open(&m_clock, &m_status, &m_speed, &m_downloadedRanges, this, m_recordInfo)) return;
  m_fileStore->SetCameras(cameras);
  // Published after opening and setting the cameras, so GetPlayData cannot meet a half-prepared
  // store.
  Publish(m_fileStore);
  if (m_recordKind == kKindContinuous) {
    // The range gets a plain pointer to the store, which is why StopPlayback replaces the range
    // before it releases the store.
    m_timeRange = std::make_unique<CTimeRangeBasic>(this, m_model, &m_clock, m_fileStore.get(), &m_status, cameras);
  } else {
    boost::shared_ptr<CPlayMonitorFileStoreCamera> first;
    // Event ranges work on the single camera's store, not on the whole file store.
    m_fileStore->GetCameraStore(first, *cameras.begin());
    if (m_recordKind == kKindEvent)
      m_timeRange = std::make_unique<CTimeRangeEvent>(this, m_model, &m_clock, first, &m_status);
    else
      m_timeRange = std::make_unique<CTimeRangeTriggerEvent>(this, m_model, &m_clock, first, &m_status);
  }
  // Prepared for the new camera before BindMonitors hands the collector to the image sources.
  m_readyCollector.Reset(cameras);
  m_downloadedRanges.ResetCamera(cameras);
  BindMonitors();
  WireToolbarItems(monitor0);
  m_previousToolbarModels.clear();  // the items have the new model now
}

void CPlayerWnd::OnPlayerStatusChanged() {
  const std::set<IPlayExtensionListener*> listeners = m_extensionListeners;
  for (IPlayExtensionListener* listener : listeners) listener->OnStatusChanged(this);
}

// --- Window events -----------------------------------------------------------------------------

void CPlayerWnd::resizeEvent(QResizeEvent*) {
  const int w = width(), h = height();
  if (QWidget* area = m_monitorArea ? m_monitorArea->GetWindow() : nullptr) {
    // The panel keeps its height at the bottom and the area gets the rest. In a window lower than
    // the panel the area shrinks to 0 and the panel's top is cut off.
    area->setGeometry(0, 0, w, std::max(0, h - kPanelHeight));
    area->update();
  }
  m_panel->setGeometry(0, h - kPanelHeight, w, kPanelHeight);
  m_panel->update();
}

void CPlayerWnd::changeEvent(QEvent* event) {
  // Only a disabling acts; the panel is enabled again by the jump.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) OnDisabled();
  QWidget::changeEvent(event);
}

void CPlayerWnd::OnDisabled() {
  m_panel->EnableControls(false);
  ResetToolbarItems();
  EnableToolbar0(false);
}

void CPlayerWnd::paintEvent(QPaintEvent*) {
  // The children cover the window; nothing of its own is painted.
}

void CPlayerWnd::mouseMoveEvent(QMouseEvent* event) {
  if (QWidget* parent = parentWidget()) {
    // The position is converted to the parent's coordinates, and sendEvent handles the event
    // before returning, so a local object is enough.
    QMouseEvent forwarded(QEvent::MouseMove, mapTo(parent, event->position().toPoint()), event->globalPosition(),
                          event->button(), event->buttons(), event->modifiers());
    QApplication::sendEvent(parent, &forwarded);
  }
}

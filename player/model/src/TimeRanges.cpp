/*
 * Keeps the clock, the control panel and the listener on one playback range and moves that range
 * when the clock runs into either end. A range is a five-minute block, a recorded item or a
 * trigger event, besides a fixed one that spans a century. At an end the code asks the camera
 * store for the neighbour, sets the clock inside it, publishes the new span and then tells the
 * listener the direction. A limit item, or no further trigger event, stops playback instead.
 */
#include "model/TimeRanges.h"

#include "clock/ModelPlayerControlPanel.h"
#include "clock/PlayerStatus.h"
#include "ToolbarAbi/AbiTypes.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/IPlayFileItem.h"
#include "model/IPlayMonitorFileStore.h"
#include "model/PlacardItems.h"
#include "model/PlayCalendar.h"

#include "platform/clock.h"

#include <ctime>
#include <limits>
#include <typeinfo>

namespace timerange {

// Rounds down to a five-minute mark of local time: for 10:47:12 the minute becomes 47 - 2 = 45, so
// the result is 10:45:00. Throws when either conversion fails.
std::int64_t BlockStart(std::int64_t t) {
  std::tm f{};
  if (!platform::LocalTime64(t, &f)) throw CAtlException(E_INVALIDARG);
  std::tm block = platform::LocalFields(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min - f.tm_min % 5, 0);
  const std::int64_t start = platform::MakeTime64(&block);
  if (start == -1) throw CAtlException(E_INVALIDARG);
  return start;
}

// typeid compares the exact dynamic type, so a class derived from the limit item would not match.
// Null gives false, which lets callers ask before they test the pointer.
bool IsLimitItem(IPlayFileItem* item) { return item && typeid(*item) == typeid(CPlayFileItemLimit); }
bool IsNullItem(IPlayFileItem* item) { return item && typeid(*item) == typeid(CPlayFileItemNull); }

}  // namespace timerange

namespace {

using ItemPtr = boost::shared_ptr<IPlayFileItem>;
using timerange::BlockStart;
using timerange::IsLimitItem;
using timerange::IsNullItem;

// The clock holds 32-bit seconds: a span beyond them is cut to the last one it can hold rather
// than wrapped into the past.
int ClockSeconds(std::int64_t t) {
  if (t > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (t < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<int>(t);
}

void StopPlayback(CPlayerStatus* status) {
  if (status && status->GetStatus() != CPlayerStatus::kStop) status->SetStatus(CPlayerStatus::kStop);
}

void PublishSpan(CModelPlayerControlPanel* model, CPlayTime* clock, TimeSpan64& range,
                 ITimeRange::ITimeRangeListener* listener, std::int64_t begin, std::int64_t end) {
  // The listener comes last so that it finds the panel, the clock and the stored range already
  // changed. The model and the listener may be null, the clock may not.
  if (model) model->SetRange(begin, end);
  clock->SetRange(ClockSeconds(begin), 0, ClockSeconds(end), 0);
  range = {begin, end};
  if (listener) listener->OnRangeChanged();
}

timeval32 At(std::int64_t seconds, int microseconds) {
  timeval32 time;
  time.tv_sec = static_cast<std::int32_t>(seconds);
  time.tv_usec = microseconds;
  return time;
}

// A local system time as the clock's seconds and microseconds (milliseconds kept as such).
struct ClockPoint {
  std::int64_t seconds;
  int microseconds;
};
ClockPoint PointOf(const SYSTEMTIME& time) {
  const playcalendar::SystemTimeKey key = playcalendar::KeyOf(time);
  return {key.seconds, key.milliseconds * 1000};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CTimeRangeNull::CTimeRangeNull(ITimeRangeListener* listener, CPlayTime* clock) : m_listener(listener) {
  std::tm from = platform::LocalFields(2000, 1, 1);
  std::tm to = platform::LocalFields(2100, 1, 1);
  // The stored range keeps its end in 2100, but ClockSeconds cuts the clock's end to the last
  // 32-bit second, in January 2038.
  m_range = {platform::MakeTime64(&from), platform::MakeTime64(&to)};
  if (clock) clock->SetRange(ClockSeconds(m_range.start), 0, ClockSeconds(m_range.end), 0);
}

// ---------------------------------------------------------------------------------------------

CTimeRangeBasic::CTimeRangeBasic(ITimeRangeListener* listener, boost::shared_ptr<CModelPlayerControlPanel> model,
                                 CPlayTime* clock, IPlayMonitorFileStore* store, CPlayerStatus* status,
                                 std::set<int> cameras)
    : m_listener(listener),
      m_model(std::move(model)),
      m_clock(clock),
      m_status(status),
      m_store(store),
      m_cameras(std::move(cameras)) {
  // Only the lowest camera number of the set supplies the neighbours. Without a store or cameras
  // m_cameraStore stays null, and reaching an end then does nothing.
  if (m_store != nullptr && !m_cameras.empty()) m_store->GetCameraStore(m_cameraStore, *m_cameras.begin());
  if (m_model) m_model->AddListener(this);
  m_clock->AddLimitListener(this);
}

CTimeRangeBasic::~CTimeRangeBasic() {
  // Both registrations go first, so no callback arrives while the members are being released. The
  // clock is a plain pointer and must outlive this object.
  if (m_model) m_model->RemoveListener(this);
  m_clock->RemoveLimitListener(this);
  m_cameraStore.reset();
  m_model.reset();
  m_cameras.clear();
}

void CTimeRangeBasic::Realign() {
  const std::int64_t begin = BlockStart(m_clock->GetTime().seconds);
  // A block lasts 300 seconds, for example 10:45:00 to 10:50:00.
  PublishSpan(m_model.get(), m_clock, m_range, m_listener, begin, begin + 300);
}

void CTimeRangeBasic::OnReachedStart(int seconds, int) {
  if (!m_cameraStore) return;
  const std::int64_t time = seconds;
  const ItemPtr item = m_cameraStore->GetItemBefore(time);
  if (IsLimitItem(item.get())) return StopPlayback(m_status);
  // With no neighbour, or a null item, the clock, the range and the status stay as they are.
  if (!item || IsNullItem(item.get())) return;
  // An item that ends before the limit is entered at its last second. One that reaches the limit
  // or crosses it is entered at its begin, since its last second could lie in the current block
  // again: at 10:45:00 an item from 10:44:00 to 10:46:00 gives 10:44:00, hence block 10:40.
  const std::int64_t t = time <= item->GetEndTime() ? item->GetBeginTime() : item->GetEndTime() - 1;
  const std::int64_t b = BlockStart(t);
  // Play enters the earlier block at its last microsecond, 10:44:59.999999 for block 10:40. The
  // clock must be set before Realign, which derives the block from it.
  m_clock->SetTime(static_cast<int>(b + 299), 999999);
  Realign();
  if (m_listener) m_listener->OnMovedBack(At(b + 299, 999999));
}

void CTimeRangeBasic::OnReachedEnd(int seconds, int) {
  if (!m_cameraStore) return;
  const std::int64_t time = seconds;
  const ItemPtr item = m_cameraStore->GetItemAfter(time);
  if (IsLimitItem(item.get())) return StopPlayback(m_status);
  if (!item || IsNullItem(item.get())) return;
  // The mirror case: at 10:50:00 an item from 10:49:00 to 10:51:00 has already begun, so its last
  // second, 10:50:59, picks block 10:50; its begin would lead back to 10:45. After a gap, the
  // item's begin picks the block.
  const std::int64_t t = time > item->GetBeginTime() ? item->GetEndTime() - 1 : item->GetBeginTime();
  const std::int64_t b = BlockStart(t);
  m_clock->SetTime(static_cast<int>(b), 0);
  Realign();
  if (m_listener) m_listener->OnMovedForward(At(b, 0));
}

void CTimeRangeBasic::OnDataReadyChanged(bool ready) {
  if (m_model) m_model->SetBusy(!ready);
}

// ---------------------------------------------------------------------------------------------

CTimeRangeEvent::CTimeRangeEvent(ITimeRangeListener* listener, boost::shared_ptr<CModelPlayerControlPanel> model,
                                 CPlayTime* clock, boost::shared_ptr<CPlayMonitorFileStoreCamera> cameraStore,
                                 CPlayerStatus* status)
    : m_listener(listener),
      m_model(std::move(model)),
      m_clock(clock),
      m_cameraStore(std::move(cameraStore)),
      m_status(status) {
  if (m_model) m_model->AddListener(this);
  m_clock->AddLimitListener(this);
}

CTimeRangeEvent::~CTimeRangeEvent() {
  if (m_model) m_model->RemoveListener(this);
  m_clock->RemoveLimitListener(this);
  m_cameraStore.reset();
  m_model.reset();
}

void CTimeRangeEvent::SetRangeFromItem(const ItemPtr& item) {
  if (!item || item->IsLimit()) return;
  const TimeSpan64 span = item->GetTimeRange();
  // An unchanged span is not published again, so the listener hears only of real changes.
  if (span == m_range) return;
  PublishSpan(m_model.get(), m_clock, m_range, m_listener, span.start, span.end);
}

void CTimeRangeEvent::Realign() {
  if (!m_cameraStore) return;
  // The item under the clock sets the range; where there is none, the old range stays.
  SetRangeFromItem(m_cameraStore->GetItemAt(m_clock->GetTime().seconds, 0));
}

void CTimeRangeEvent::OnReachedStart(int seconds, int) {
  if (!m_cameraStore) return;
  const ItemPtr item = m_cameraStore->GetItemBefore(std::int64_t(seconds));
  if (IsLimitItem(item.get())) return StopPlayback(m_status);
  if (!item || IsNullItem(item.get())) return;
  const std::int64_t e = item->GetEndTime();
  // The end is taken as exclusive: an item from 10:00:00 to 10:00:30 puts the clock at
  // 10:00:29.999999.
  m_clock->SetTime(static_cast<int>(e - 1), 999999);
  SetRangeFromItem(item);
  if (m_listener) m_listener->OnMovedBack(At(e - 1, 999999));
}

void CTimeRangeEvent::OnReachedEnd(int seconds, int) {
  if (!m_cameraStore) return;
  const ItemPtr item = m_cameraStore->GetItemAfter(std::int64_t(seconds));
  if (IsLimitItem(item.get())) return StopPlayback(m_status);
  if (!item || IsNullItem(item.get())) return;
  const std::int64_t b = item->GetBeginTime();
  m_clock->SetTime(static_cast<int>(b), 0);
  SetRangeFromItem(item);
  if (m_listener) m_listener->OnMovedForward(At(b, 0));
}

void CTimeRangeEvent::OnDataReadyChanged(bool ready) {
  if (m_model) m_model->SetBusy(!ready);
}

// ---------------------------------------------------------------------------------------------

void CTimeRangeTriggerEvent::ApplyEvent() {
  if (!m_cameraStore) return;
  const ClockPoint at = PointOf(m_eventTime);
  CPlayMonitorFileStoreCamera::TriggerEvent event;
  // The event is looked up by m_eventTime, which callers must therefore set first. If none is
  // found, the clock and the range stay untouched.
  if (!m_cameraStore->FindTriggerEvent(static_cast<int>(at.seconds), at.microseconds, event)) return;
  const std::int64_t b = PointOf(event.begin).seconds;
  const std::int64_t e = PointOf(event.end).seconds;
  if (TimeSpan64{b, e} == m_range) return;
  // Reverse play enters the event at its last microsecond, other play at its first second.
  if (m_status && m_status->IsReverse())
    m_clock->SetTime(static_cast<int>(e - 1), 999999);
  else
    m_clock->SetTime(static_cast<int>(b), 0);
  PublishSpan(m_model.get(), m_clock, m_range, m_listener, b, e);
}

void CTimeRangeTriggerEvent::Realign() {
  if (!m_cameraStore) return;
  const PlayTimeValue now = m_clock->GetTime();
  CPlayMonitorFileStoreCamera::TriggerEvent event;
  if (!m_cameraStore->FindTriggerEvent(now.seconds, now.microseconds, event)) return;
  // This comes before m_eventTime changes, so while the clock stays in the current span the
  // remembered event is kept.
  if (TimeSpan64{PointOf(event.begin).seconds, PointOf(event.end).seconds} == m_range) return;
  m_eventTime = event.eventTime;
  // This does not leave the clock where it stood: it goes to the start of the event found, or to
  // its end in reverse.
  ApplyEvent();
}

void CTimeRangeTriggerEvent::Move(bool forward) {
  if (!m_cameraStore) return;
  const ClockPoint at = PointOf(m_eventTime);
  CPlayMonitorFileStoreCamera::TriggerEvent event;
  // The search starts from the current event's own time, not from the clock, which is why the two
  // limit callbacks ignore their arguments.
  const bool found =
      forward ? m_cameraStore->FindNextTriggerEvent(static_cast<int>(at.seconds), at.microseconds, event)
              : m_cameraStore->FindPrevTriggerEvent(static_cast<int>(at.seconds), at.microseconds, event);
  if (!found) return StopPlayback(m_status);
  m_eventTime = event.eventTime;
  ApplyEvent();
  if (!m_listener) return;
  // The listener gets the event's time here, whereas the other ranges report the position given to
  // the clock.
  if (forward)
    m_listener->OnMovedForward(m_eventTime);
  else
    m_listener->OnMovedBack(m_eventTime);
}

void CTimeRangeTriggerEvent::OnReachedStart(int, int) { Move(false); }
void CTimeRangeTriggerEvent::OnReachedEnd(int, int) { Move(true); }

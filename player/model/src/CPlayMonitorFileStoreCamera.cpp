/*
 * Keeps one camera's timeline: play items by begin time, the hours already loaded, trigger events
 * and the placards shown where no item fits. List workers add items, the trim methods drop what
 * lies too far from the selected hour, and the display asks for the item at a time. One critical
 * section guards the collections. Trimming to another hour raises the generation, so results of a
 * listing begun earlier are refused. Dropped items are released and listeners called after the
 * lock was left, as both may run other code.
 */
#include "model/CPlayMonitorFileStoreCamera.h"

#include "model/IFileListRequeustQueue.h"
#include "model/IPlayFileItem.h"
#include "model/PlacardItems.h"
#include "model/PlayCalendar.h"
#include "platform/sync.h"

#include <iterator>
#include <map>
#include <set>
#include <utility>

namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kForwardHours = 2 * kHour;             // the hour and the next one
constexpr std::int64_t kTriggerForwardHours = 26 * kHour;

class CStoreLock {
 public:
  explicit CStoreLock(platform::CRITICAL_SECTION& section) : m_section(section) {
    platform::EnterCriticalSection(&m_section);
  }
  ~CStoreLock() { platform::LeaveCriticalSection(&m_section); }
  CStoreLock(const CStoreLock&) = delete;
  CStoreLock& operator=(const CStoreLock&) = delete;

 private:
  platform::CRITICAL_SECTION& m_section;
};

}  // namespace

class CPlayMonitorFileStoreCamera::Impl {
 public:
  using Items = std::map<std::int64_t, ItemPtr>;
  // Items released by an operation; declared before the lock in each operation, so they go
  // only after the lock was left.
  using Released = std::vector<ItemPtr>;

  struct StoredEvent {
    SYSTEMTIME eventTime;
    SYSTEMTIME begin;
    SYSTEMTIME end;
  };

  Impl(int camera, IFileListRequeustQueue* queue, CPlayerStatus* status, CDownloadedRanges* ranges,
       unsigned char flag, IFileItemCreator* creator)
      : queue(queue), camera(camera), status(status), ranges(ranges), flag(flag), creator(creator) {}

  // Trims around h: p is the loaded hour `back` places before h (nothing goes on that side when
  // there is none), and items and hours from h + forward on go.
  void Trim(std::int64_t h, int back, std::int64_t forward) {
    Released released;
    CStoreLock hold(lock);
    if (h != trimHour) {
      // After a jump to an hour that isn't loaded nothing stored is of use, so items, hours and
      // both limits go. The first trim, with trimHour 0, skips this.
      if (trimHour != 0 && loadedHours.count(h) == 0) {
        for (auto& [begin, item] : items) released.push_back(std::move(item));
        items.clear();
        loadedHours.clear();
        released.push_back(std::move(limitBefore));
        released.push_back(std::move(limitAfter));
        limitBefore.reset();
        limitAfter.reset();
      }
      // The first trim doesn't count as a move, so a listing begun before it is still accepted.
      if (trimHour != 0) ++generation;
      trimHour = h;
    }
    const auto at = loadedHours.find(h);
    if (at != loadedHours.end() && std::distance(loadedHours.begin(), at) >= back) {
      // Counts loaded hours and not clock hours: with 7, 9 and 10 loaded, h = 10 and back = 1, p
      // is 9, and 7 goes.
      const std::int64_t p = *std::prev(at, back);
      // Items are cut only when one begins at p or later, so this step can't empty the store.
      if (items.lower_bound(p) != items.end()) {
        const auto keep = items.lower_bound(p);
        for (auto it = items.begin(); it != keep; ++it) released.push_back(std::move(it->second));
        items.erase(items.begin(), keep);
        released.push_back(std::move(limitBefore));
        limitBefore.reset();
      }
      loadedHours.erase(loadedHours.begin(), loadedHours.lower_bound(p));
    }
    const std::int64_t threshold = h + forward;
    if (loadedHours.lower_bound(threshold) != loadedHours.end()) {
      const auto from = items.lower_bound(threshold);
      for (auto it = from; it != items.end(); ++it) released.push_back(std::move(it->second));
      items.erase(from, items.end());
      loadedHours.erase(loadedHours.lower_bound(threshold), loadedHours.end());
      // Left in place, the limit would show as the end of the recordings right after the last kept
      // item.
      released.push_back(std::move(limitAfter));
      limitAfter.reset();
    }
  }

  // The stored event at the local time of s with µs / 1000 milliseconds, or end.
  std::map<playcalendar::SystemTimeKey, StoredEvent>::iterator FindEvent(int seconds, int microseconds) {
    // Callers hold the lock. 250999 microseconds become 250 milliseconds, and only an event with
    // that very time matches.
    const SYSTEMTIME key = playcalendar::LocalSystemTime(seconds, microseconds / 1000);
    return events.find(playcalendar::KeyOf(key));
  }

  platform::CRITICAL_SECTION lock;
  IFileListRequeustQueue* queue;
  Items items;
  std::set<IFileStoreCameraListener*> listeners;
  int camera;
  ItemPtr nullItem;
  ItemPtr limitBefore;
  ItemPtr limitAfter;
  ItemPtr networkError;
  // Local hour starts; an hour without items belongs here too once it was read and found empty.
  std::set<std::int64_t> loadedHours;
  std::int64_t trimHour = 0;     // the hour of the last trim, 0 before the first
  std::uint64_t generation = 0;  // moves of trimHour
  CPlayerStatus* status;
  CDownloadedRanges* ranges;
  unsigned char flag;
  IFileItemCreator* creator;
  std::map<playcalendar::SystemTimeKey, StoredEvent> events;
};

CPlayMonitorFileStoreCamera::CPlayMonitorFileStoreCamera(int camera, IFileListRequeustQueue* queue,
                                                         CPlayerStatus* status, CDownloadedRanges* ranges,
                                                         unsigned char flag, IFileItemCreator* creator)
    : m_impl(std::make_unique<Impl>(camera, queue, status, ranges, flag, creator)) {}

CPlayMonitorFileStoreCamera::~CPlayMonitorFileStoreCamera() {
  // Every item is told it is cancelled, then released outside the lock.
  Impl::Items items;
  Impl::Released placards;
  {
    CStoreLock hold(m_impl->lock);
    for (auto& [begin, item] : m_impl->items) item->MarkCancelled();
    items.swap(m_impl->items);
    for (ItemPtr* p : {&m_impl->nullItem, &m_impl->limitBefore, &m_impl->limitAfter, &m_impl->networkError})
      placards.push_back(std::move(*p));
    m_impl->events.clear();
    m_impl->loadedHours.clear();
    m_impl->listeners.clear();
  }
}

// Until this runs the null and network-error items are null pointers, and lookups that fall back
// to the null item return one.
bool CPlayMonitorFileStoreCamera::InitPlaceholders() {
  ItemPtr nullItem(new CPlayFileItemNull(m_impl->ranges));
  ItemPtr networkError(new CPlayFileItemNetworkError(m_impl->ranges));
  CStoreLock hold(m_impl->lock);
  std::swap(m_impl->nullItem, nullItem);
  std::swap(m_impl->networkError, networkError);
  return true;
}

// Picks, in this order, the item covering t, a limit placard beyond the first or last item, the
// null item while t's hour isn't loaded, and a no-data placard for the gap. With items 100-200 and
// 300-400, t = 250 lies between them and the gap is 200 to 300; t = 200 is already in it, since
// ends are exclusive.
CPlayMonitorFileStoreCamera::ItemPtr CPlayMonitorFileStoreCamera::GetItemAt(int seconds, int) {
  const std::int64_t t = seconds;
  std::int64_t gapBegin = 0;
  std::int64_t gapEnd = 0;
  {
    CStoreLock hold(m_impl->lock);
    Impl& s = *m_impl;
    const auto firstLoaded = [&] { return s.loadedHours.empty() ? 0 : *s.loadedHours.begin(); };
    const auto lastLoadedEnd = [&] { return s.loadedHours.empty() ? 0 : *s.loadedHours.rbegin() + kHour; };
    if (s.items.empty()) {
      if (!s.loadedHours.empty()) {
        gapBegin = firstLoaded();
        gapEnd = lastLoadedEnd();
      }
    } else {
      const auto after = s.items.upper_bound(t);
      const ItemPtr& first = s.items.begin()->second;
      const ItemPtr& last = s.items.rbegin()->second;
      if (after != s.items.end() && after != s.items.begin()) {
        const ItemPtr& c = std::prev(after)->second;
        if (c->GetBeginTime() <= t && t < c->GetEndTime()) return c;
        gapBegin = c->GetEndTime();
        gapEnd = after->second->GetBeginTime();
      } else if (after == s.items.end()) {
        if (last->GetBeginTime() <= t && t < last->GetEndTime()) return last;
        gapBegin = last->GetEndTime();
        gapEnd = lastLoadedEnd();
      } else {
        gapBegin = firstLoaded();
        gapEnd = first->GetBeginTime();
      }
      if (s.limitBefore && t < first->GetBeginTime()) return s.limitBefore;
      if (s.limitAfter && t >= last->GetEndTime()) return s.limitAfter;
    }
    if (s.loadedHours.count(playcalendar::LocalHourStart(t)) == 0) {
      if (s.queue != nullptr) s.queue->Wake();
      return s.nullItem;
    }
  }
  // A gap of the loaded hours: a new placard for it, made outside the store lock.
  return ItemPtr(new CPlayFileItemNoData(m_impl->ranges, m_impl->camera, gapBegin, gapEnd));
}

// lower_bound finds the first item beginning at or after time, so its predecessor begins strictly
// earlier; it may still cover time. An item that begins exactly at time is not returned.
CPlayMonitorFileStoreCamera::ItemPtr CPlayMonitorFileStoreCamera::GetItemBefore(std::int64_t time) {
  CStoreLock hold(m_impl->lock);
  const auto below = m_impl->items.lower_bound(time);
  if (below != m_impl->items.begin()) return std::prev(below)->second;
  return m_impl->limitBefore ? m_impl->limitBefore : m_impl->nullItem;
}

// Unlike GetItemBefore this also accepts an item that begins exactly at time. With items 100-200
// and 300-400, 150 gives the first, 200 the second, and 400 the after limit or, without one, the
// null item.
CPlayMonitorFileStoreCamera::ItemPtr CPlayMonitorFileStoreCamera::GetItemAfter(std::int64_t time) {
  CStoreLock hold(m_impl->lock);
  const auto after = m_impl->items.upper_bound(time);
  if (after != m_impl->items.begin()) {
    const ItemPtr& c = std::prev(after)->second;
    if (c->GetBeginTime() <= time && time < c->GetEndTime()) return c;
  }
  if (after != m_impl->items.end()) return after->second;
  return m_impl->limitAfter ? m_impl->limitAfter : m_impl->nullItem;
}

// Collects what overlaps the range, whose end is exclusive. The item before upper_bound may reach
// into the range, so the walk starts there; when every item begins at or before from, it starts at
// the first and the end-time test drops those already over. Limits frame the result where the
// range reaches past the items, and an empty store gives nothing, limits included.
std::vector<CPlayMonitorFileStoreCamera::ItemPtr> CPlayMonitorFileStoreCamera::GetItemsInRange(std::int64_t from,
                                                                                               std::int64_t to) {
  CStoreLock hold(m_impl->lock);
  const Impl::Items& items = m_impl->items;
  std::vector<ItemPtr> result;
  if (items.empty()) return result;
  if (m_impl->limitBefore && items.begin()->second->GetBeginTime() > from) result.push_back(m_impl->limitBefore);
  auto it = items.upper_bound(from);
  if (it == items.end())
    it = items.begin();
  else if (it != items.begin())
    it = std::prev(it);
  for (; it != items.end() && it->second->GetBeginTime() < to; ++it) {
    if (it->second->GetEndTime() > from) result.push_back(it->second);
  }
  if (m_impl->limitAfter && to >= items.rbegin()->second->GetEndTime()) result.push_back(m_impl->limitAfter);
  return result;
}

// Returns bit 1 for something loaded before time's hour, 2 for that hour itself and 4 for after
// it. At 10:30 with 9, 10 and 11 loaded the result is 1 + 2 + 4 = 7. The same-hour test comes
// first because 10:00 is also earlier than 10:30. A limit counts as its side being loaded.
int CPlayMonitorFileStoreCamera::GetLoadedState(std::int64_t time) {
  CStoreLock hold(m_impl->lock);
  int flags = 0;
  for (const std::int64_t h : m_impl->loadedHours) {
    if (playcalendar::IsSameLocalHour(h, time))
      flags |= 2;
    else if (h > time)
      flags |= 4;
    else if (h < time)
      flags |= 1;
  }
  if (m_impl->limitBefore) flags |= 1;
  if (m_impl->limitAfter) flags |= 4;
  return flags;
}

// Adds without a generation check; the result is false also when every item was a duplicate.
bool CPlayMonitorFileStoreCamera::AddItems(const std::vector<ItemPtr>& items, const std::vector<TriggerEvent>& events) {
  return AddItemsOf(nullptr, items, events) == EAdd::kAdded;
}

std::uint64_t CPlayMonitorFileStoreCamera::GetTrimGeneration() {
  CStoreLock hold(m_impl->lock);
  return m_impl->generation;
}

CPlayMonitorFileStoreCamera::EAdd CPlayMonitorFileStoreCamera::AddItemsOfGeneration(
    std::uint64_t generation, const std::vector<ItemPtr>& items, const std::vector<TriggerEvent>& events) {
  return AddItemsOf(&generation, items, events);
}

bool CPlayMonitorFileStoreCamera::SetLimitOfGeneration(std::uint64_t generation, bool after) {
  ItemPtr limit(new CPlayFileItemLimit(m_impl->ranges));
  CStoreLock hold(m_impl->lock);
  if (generation != m_impl->generation) return false;
  std::swap(after ? m_impl->limitAfter : m_impl->limitBefore, limit);
  return true;
}

CPlayMonitorFileStoreCamera::EAdd CPlayMonitorFileStoreCamera::AddEmptyHourOfGeneration(std::uint64_t generation,
                                                                                        std::int64_t time) {
  std::set<IFileStoreCameraListener*> listeners;
  {
    CStoreLock hold(m_impl->lock);
    if (generation != m_impl->generation) return EAdd::kStale;
    // Without this entry GetItemAt would treat the hour as not loaded and wake the queue; with it
    // the time is a gap with a no-data placard.
    m_impl->loadedHours.insert(playcalendar::LocalHourStart(time));
    listeners = m_impl->listeners;
  }
  for (IFileStoreCameraListener* listener : listeners) listener->OnFileStoreCameraNotify(m_impl->camera);
  return EAdd::kNothingNew;
}

CPlayMonitorFileStoreCamera::EAdd CPlayMonitorFileStoreCamera::AddItemsOf(const std::uint64_t* generation,
                                                                          const std::vector<ItemPtr>& items,
                                                                          const std::vector<TriggerEvent>& events) {
  bool added = false;
  std::set<IFileStoreCameraListener*> listeners;
  {
    CStoreLock hold(m_impl->lock);
    // Checked under the same lock as the insertions, so no trim can come between.
    if (generation != nullptr && *generation != m_impl->generation) return EAdd::kStale;
    std::int64_t lastHour = 0;
    for (const ItemPtr& item : items) {
      if (!item) continue;
      // Only the hour an item begins in is marked as loaded, even if the item runs into the next;
      // lastHour spares repeated inserts for neighbours.
      const std::int64_t h = playcalendar::LocalHourStart(item->GetBeginTime());
      if (h != lastHour) {
        m_impl->loadedHours.insert(h);
        lastHour = h;
      }
      // A duplicate is not copied in, so dropping it releases nothing here: the caller's list
      // still holds it.
      if (m_impl->items.emplace(item->GetBeginTime(), item).second)
        added = true;
      else
        item->MarkUsed();
    }
    for (const TriggerEvent& event : events) {
      // The first event stored for a time stays; a second with the same key is ignored.
      m_impl->events.emplace(playcalendar::KeyOf(event.eventTime),
                             Impl::StoredEvent{event.eventTime, event.begin, event.end});
    }
    // Copied so that a listener can add or remove listeners during the calls without disturbing
    // the loop.
    listeners = m_impl->listeners;
  }
  for (IFileStoreCameraListener* listener : listeners) listener->OnFileStoreCameraNotify(m_impl->camera);
  return added ? EAdd::kAdded : EAdd::kNothingNew;
}

void CPlayMonitorFileStoreCamera::SetLimit(bool after) {
  ItemPtr limit(new CPlayFileItemLimit(m_impl->ranges));
  CStoreLock hold(m_impl->lock);
  std::swap(after ? m_impl->limitAfter : m_impl->limitBefore, limit);
}

void CPlayMonitorFileStoreCamera::TrimAround(std::int64_t hourStart) { m_impl->Trim(hourStart, 1, kForwardHours); }

// Keeps up to two loaded hours before hourStart and 26 hours from it on: from 10:00 that reaches
// to 12:00 the next day.
void CPlayMonitorFileStoreCamera::TrimAroundTriggerEvent(std::int64_t hourStart) {
  m_impl->Trim(hourStart, 2, kTriggerForwardHours);
}

void CPlayMonitorFileStoreCamera::AddListener(IFileStoreCameraListener* listener) {
  CStoreLock hold(m_impl->lock);
  m_impl->listeners.insert(listener);
}

void CPlayMonitorFileStoreCamera::RemoveListener(IFileStoreCameraListener* listener) {
  CStoreLock hold(m_impl->lock);
  m_impl->listeners.erase(listener);
}

bool CPlayMonitorFileStoreCamera::FindTriggerEvent(int seconds, int microseconds, TriggerEvent& out) {
  CStoreLock hold(m_impl->lock);
  const auto it = m_impl->FindEvent(seconds, microseconds);
  if (it == m_impl->events.end()) return false;
  out = {it->second.begin, it->second.end, playcalendar::LocalSystemTime(seconds, microseconds / 1000)};
  return true;
}

// Steps on from the event at exactly this time; a time between events gives false, as does the
// last event.
bool CPlayMonitorFileStoreCamera::FindNextTriggerEvent(int seconds, int microseconds, TriggerEvent& out) {
  CStoreLock hold(m_impl->lock);
  auto it = m_impl->FindEvent(seconds, microseconds);
  if (it == m_impl->events.end() || ++it == m_impl->events.end()) return false;
  out = {it->second.begin, it->second.end, it->second.eventTime};
  return true;
}

// The counterpart backwards: false at the first event or when no event has exactly this time.
bool CPlayMonitorFileStoreCamera::FindPrevTriggerEvent(int seconds, int microseconds, TriggerEvent& out) {
  CStoreLock hold(m_impl->lock);
  const auto it = m_impl->FindEvent(seconds, microseconds);
  if (it == m_impl->events.end() || it == m_impl->events.begin()) return false;
  const auto& previous = std::prev(it)->second;
  out = {previous.begin, previous.end, previous.eventTime};
  return true;
}

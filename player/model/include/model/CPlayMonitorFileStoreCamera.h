// The play items of one camera, keyed by begin time, with the hours whose file lists are
// loaded, the two limit placards at the edges of what can be played and the trigger events of
// the loaded range. Answers, at every repaint, which item stands at a play time: a record-file
// item, a no-data placard for a gap, a limit placard beyond the edges, or the null item when
// the hour is not loaded yet (then the request queue is woken).
//
// Every operation holds the store lock (re-entrant) for its duration, and none releases an
// item while holding it: the last release of a record-file item waits for the download and
// parse workers, which may be asking the clock, whose listeners look items up here. Calendar
// failures leave the operations as CAtlException.
#pragma once

#include "platform/systemtime.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class CDownloadedRanges;
class CPlayerStatus;
class IFileListRequeustQueue;
class IPlayFileItem;

class CPlayMonitorFileStoreCamera {
 public:
  class IFileStoreCameraListener {
   public:
    virtual ~IFileStoreCameraListener() = default;
    // Items were added; called on the adding thread, after the store lock was left.
    virtual void OnFileStoreCameraNotify(int camera) = 0;
  };

  // The factory of limit items of the monitor stores (the store keeps it, never calls it).
  class IFileItemCreator {
   public:
    virtual ~IFileItemCreator() = default;
    // The kind's limit placard (continuous: CPlayFileItemLimitBasic, event: CPlayFileItemLimitEvent).
    virtual boost::shared_ptr<IPlayFileItem> CreateLimitBefore(int camera, std::int64_t time) = 0;
    virtual boost::shared_ptr<IPlayFileItem> CreateLimitAfter(int camera, std::int64_t time) = 0;
  };

  // A trigger event of trigger-event recording.
  struct TriggerEvent {
    SYSTEMTIME begin;
    SYSTEMTIME end;
    SYSTEMTIME eventTime;
    friend bool operator==(const TriggerEvent&, const TriggerEvent&) = default;
  };

  using ItemPtr = boost::shared_ptr<IPlayFileItem>;

  CPlayMonitorFileStoreCamera(int camera, IFileListRequeustQueue* queue, CPlayerStatus* status,
                              CDownloadedRanges* ranges, unsigned char flag, IFileItemCreator* creator);
  ~CPlayMonitorFileStoreCamera();
  CPlayMonitorFileStoreCamera(const CPlayMonitorFileStoreCamera&) = delete;
  CPlayMonitorFileStoreCamera& operator=(const CPlayMonitorFileStoreCamera&) = delete;

  // Makes the null and network-error items, replacing earlier ones.
  bool InitPlaceholders();

  // The item to show at seconds (microseconds unused).
  ItemPtr GetItemAt(int seconds, int microseconds);
  // The item of the greatest begin time below time; else the limit-before item, else null.
  ItemPtr GetItemBefore(std::int64_t time);
  // The item containing time, else the first one beginning after it; else the limit-after
  // item, else the null item.
  ItemPtr GetItemAfter(std::int64_t time);
  // The items overlapping [from, to) in begin order, framed by the limit placards.
  std::vector<ItemPtr> GetItemsInRange(std::int64_t from, std::int64_t to);
  // 1: the side before time's hour is covered, 2: the hour is loaded, 4: the side after it.
  int GetLoadedState(std::int64_t time);

  // Stores the items not already stored under their begin time (an item arriving for a held
  // begin time is marked used and dropped), marks their hours loaded and keeps the events;
  // then tells every listener. True when some item was new.
  bool AddItems(const std::vector<ItemPtr>& items, const std::vector<TriggerEvent>& events);
  void SetLimit(bool after);

  // Counts the moves of the trim hour to another hour. A list read before a move belongs to
  // the old hour's sides: applied after it, an hour two places away would count as a covered
  // side and the hour between would never be asked for.
  std::uint64_t GetTrimGeneration();
  enum class EAdd { kStale, kNothingNew, kAdded };
  // AddItems and SetLimit for a list read at the generation: nothing is done after a move.
  EAdd AddItemsOfGeneration(std::uint64_t generation, const std::vector<ItemPtr>& items,
                            const std::vector<TriggerEvent>& events);
  bool SetLimitOfGeneration(std::uint64_t generation, bool after);
  // Marks the hour of time loaded with no record file in it (its list came back empty), for a
  // list read at the generation, and tells every listener; nothing after a move (kStale).
  EAdd AddEmptyHourOfGeneration(std::uint64_t generation, std::int64_t time);

  // Keeps the previous loaded hour, the hour and the next hour (continuous and event kinds).
  // A move to an hour that is not loaded drops every item, loaded hour and limit: the sides
  // loaded for the old hour say nothing about the new one's, so all three are asked again.
  void TrimAround(std::int64_t hourStart);
  // The same with the trigger-event window: two hours back, 26 hours forward.
  void TrimAroundTriggerEvent(std::int64_t hourStart);

  void AddListener(IFileStoreCameraListener* listener);
  void RemoveListener(IFileStoreCameraListener* listener);

  // The event at exactly that time (to the millisecond), and the events after and before it.
  bool FindTriggerEvent(int seconds, int microseconds, TriggerEvent& out);
  bool FindNextTriggerEvent(int seconds, int microseconds, TriggerEvent& out);
  bool FindPrevTriggerEvent(int seconds, int microseconds, TriggerEvent& out);

 private:
  // AddItems, refused when a generation is given and it is not the store's.
  EAdd AddItemsOf(const std::uint64_t* generation, const std::vector<ItemPtr>& items,
                  const std::vector<TriggerEvent>& events);

  class Impl;
  std::unique_ptr<Impl> m_impl;
};

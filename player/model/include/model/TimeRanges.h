// The time ranges of the record kinds: none open (a fixed span of 2000 to 2100), continuous
// recording (blocks of 300 seconds starting on a local minute divisible by 5), event recording
// (the span of one event file) and trigger-event recording (the span of one trigger event).
#pragma once

#include "model/ITimeRange.h"

#include "platform/systemtime.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <set>

class CModelPlayerControlPanel;
class CPlayerStatus;
class CPlayMonitorFileStoreCamera;
class IPlayFileItem;
class IPlayMonitorFileStore;

namespace timerange {

// The instant of t's local block start: minute rounded down to a multiple of 5, second 0,
// daylight saving left to the zone's rules (so the block holds t in summer time too).
std::int64_t BlockStart(std::int64_t t);

// An item is the limit only by its exact class (the kinds' own limit placards are not), and
// the null case likewise.
bool IsLimitItem(IPlayFileItem* item);
bool IsNullItem(IPlayFileItem* item);

}  // namespace timerange

// Nothing open: registers nowhere and never moves.
class CTimeRangeNull final : public ITimeRange {
 public:
  CTimeRangeNull(ITimeRangeListener* listener, CPlayTime* clock);

  void OnReachedStart(int, int) override {}
  void OnReachedEnd(int, int) override {}
  void OnDataReadyChanged(bool) override {}
  void Realign() override {}
  TimeSpan64 GetRange() override { return m_range; }

 private:
  ITimeRangeListener* m_listener;  // kept, never called
  TimeSpan64 m_range;
};

// Continuous recording: fixed blocks of 300 seconds.
class CTimeRangeBasic final : public ITimeRange {
 public:
  // Takes the camera store of the lowest camera number of cameras from store (none when the
  // set is empty or the store serves no such camera: the range then moves by blocks alone).
  CTimeRangeBasic(ITimeRangeListener* listener, boost::shared_ptr<CModelPlayerControlPanel> model,
                  CPlayTime* clock, IPlayMonitorFileStore* store, CPlayerStatus* status, std::set<int> cameras);
  ~CTimeRangeBasic() override;
  CTimeRangeBasic(const CTimeRangeBasic&) = delete;
  CTimeRangeBasic& operator=(const CTimeRangeBasic&) = delete;

  void OnReachedStart(int seconds, int microseconds) override;
  void OnReachedEnd(int seconds, int microseconds) override;
  void OnDataReadyChanged(bool ready) override;
  void Realign() override;
  TimeSpan64 GetRange() override { return m_range; }

 private:
  ITimeRangeListener* m_listener;
  boost::shared_ptr<CModelPlayerControlPanel> m_model;
  CPlayTime* m_clock;
  CPlayerStatus* m_status;
  TimeSpan64 m_range;
  IPlayMonitorFileStore* m_store;  // not owned
  std::set<int> m_cameras;
  boost::shared_ptr<CPlayMonitorFileStoreCamera> m_cameraStore;
};

// Event recording: the span of one event file.
class CTimeRangeEvent : public ITimeRange {
 public:
  CTimeRangeEvent(ITimeRangeListener* listener, boost::shared_ptr<CModelPlayerControlPanel> model,
                  CPlayTime* clock, boost::shared_ptr<CPlayMonitorFileStoreCamera> cameraStore,
                  CPlayerStatus* status);
  ~CTimeRangeEvent() override;
  CTimeRangeEvent(const CTimeRangeEvent&) = delete;
  CTimeRangeEvent& operator=(const CTimeRangeEvent&) = delete;

  void OnReachedStart(int seconds, int microseconds) override;
  void OnReachedEnd(int seconds, int microseconds) override;
  void OnDataReadyChanged(bool ready) override;
  void Realign() override;
  TimeSpan64 GetRange() override { return m_range; }

  // Publishes the item's span when the item is no limit and its span differs from the range.
  void SetRangeFromItem(const boost::shared_ptr<IPlayFileItem>& item);

 protected:
  ITimeRangeListener* m_listener;
  boost::shared_ptr<CModelPlayerControlPanel> m_model;
  CPlayTime* m_clock;
  boost::shared_ptr<CPlayMonitorFileStoreCamera> m_cameraStore;
  CPlayerStatus* m_status;
  TimeSpan64 m_range;
};

// Trigger-event recording: the span of one trigger event, moving through the camera's list of
// events.
class CTimeRangeTriggerEvent final : public CTimeRangeEvent {
 public:
  using CTimeRangeEvent::CTimeRangeEvent;

  void OnReachedStart(int seconds, int microseconds) override;
  void OnReachedEnd(int seconds, int microseconds) override;
  void Realign() override;

  // Moves to the stored event: sets the clock to its start (its last microsecond when playing
  // backwards) and publishes its span, unless it is not listed or its span is the range.
  void ApplyEvent();

 private:
  void Move(bool forward);

  SYSTEMTIME m_eventTime{};
};

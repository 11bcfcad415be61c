// A time range: the stretch of recorded time played at once (the track bar's span and the span
// the play clock runs in) and the rule for moving it when the clock reaches one of its ends.
// Ranges live on the UI thread; the clock calls them under its re-entrant lock and they call
// back into it.
#pragma once

#include "clock/ModelPlayerControlPanel.h"
#include "clock/PlayTime.h"
#include "clock/TimeSpan.h"

#include <boost/any.hpp>

class ITimeRange : public CPlayTime::IPlayTimeLimitListener,
                   public CModelPlayerControlPanel::IModelPlayerControlPanelListener {
 public:
  // Implemented by the player window, which only posts messages from these.
  class ITimeRangeListener {
   public:
    virtual ~ITimeRangeListener() = default;
    virtual void OnRangeChanged() = 0;
    // The payload is the clock position the range now stands at: a timeval32 (basic and event
    // ranges) or a SYSTEMTIME (trigger-event range).
    virtual void OnMovedBack(boost::any time) = 0;
    virtual void OnMovedForward(boost::any time) = 0;
  };

  ~ITimeRange() override = default;
  // Recomputes the span from the clock's current time.
  virtual void Realign() = 0;
  // {begin, end}, end exclusive.
  virtual TimeSpan64 GetRange() = 0;
};

// Multimedia time and timers as the player was written against them: a 32-bit millisecond
// count (it wraps after 49.7 days; callers take unsigned differences), counted requests for a
// timer resolution, the timer capabilities, and periodic or one-shot timers that set an event.
//
// Linux needs no resolution change, so timeBeginPeriod/timeEndPeriod only count the requests;
// the count is readable so that tests can check that every request is returned. Timers run on
// a thread of their own and set their event on absolute deadlines (start + k x period), so a
// periodic timer does not drift however long the event's owner takes.
#pragma once

#include "platform/sync.h"

#include <cstdint>

namespace platform {

using UINT = std::uint32_t;
using MMRESULT = std::uint32_t;

inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;  // TIMERR_BASE + 1
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

// timeSetEvent flags; only event setting is supported (there are no callback procedures).
inline constexpr UINT TIME_ONESHOT = 0x0000;
inline constexpr UINT TIME_PERIODIC = 0x0001;
inline constexpr UINT TIME_CALLBACK_EVENT_SET = 0x0010;

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};

// Milliseconds of the monotonic clock, cut to 32 bits (or the test tick source's value).
DWORD timeGetTime();

// Counts one request for the period; TIMERR_NOCANDO outside the capabilities' bounds.
MMRESULT timeBeginPeriod(UINT period);
// Returns one request for the period; TIMERR_NOCANDO when none of that period is outstanding.
MMRESULT timeEndPeriod(UINT period);

// Minimum period 1 ms (or the test minimum), maximum 1000000 ms. MMSYSERR_INVALPARAM for a
// null record or a size smaller than the record.
MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);

// Starts a timer that sets the auto- or manual-reset event every delay ms (TIME_PERIODIC) or
// once (TIME_ONESHOT); flags must include TIME_CALLBACK_EVENT_SET. The resolution is accepted
// and not used. Answers the timer's id (never 0), or 0 for a null event, a delay outside the
// capabilities, other flags, or when no thread can be started.
UINT timeSetEvent(UINT delay, UINT resolution, CEvent* event, UINT flags);

// Stops the timer and joins its thread: the event is not set by it after this returns.
// MMSYSERR_INVALPARAM for an unknown id.
MMRESULT timeKillEvent(UINT id);

// Test hooks. A tick source replaces the clock behind timeGetTime (null puts the clock back).
using TickSource = DWORD (*)();
void SetTickSourceForTest(TickSource source);
// Raises the minimum period that timeGetDevCaps reports (0 puts the 1 ms back).
void SetMinimumTimerPeriodForTest(UINT period);
// The outstanding timeBeginPeriod requests of one period, and of all periods together.
int GetTimerPeriodRequests(UINT period);
int GetTimerPeriodRequests();

}  // namespace platform

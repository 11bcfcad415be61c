/*
 * Supplies a tool bar with the current play time, read from the clock at each call, and with a
 * default-initialised camera record.
 */
#include "windows/CPlayToolbarModelListener.h"

#include "clock/PlayTime.h"
#include "platform/text.h"

CPlayToolbarModelListener::CPlayToolbarModelListener(CPlayTime* clock, const std::wstring& cameraName,
                                                     int cameraNumber)
    : m_clock(clock), m_cameraName(platform::WideToUtf16(cameraName)), m_cameraNumber(cameraNumber) {}

timeval32* CPlayToolbarModelListener::GetCurrentTime(timeval32* out) {
  if (out == nullptr) return out;
  // Without a clock the caller gets a value-initialised time, not a failure.
  const PlayTimeValue now = m_clock != nullptr ? m_clock->GetTime() : PlayTimeValue{};
  out->tv_sec = now.seconds;
  out->tv_usec = now.microseconds;
  return out;
}

ToolbarCameraInfo* CPlayToolbarModelListener::GetCameraInfo(ToolbarCameraInfo* record) {
  if (record != nullptr) *record = ToolbarCameraInfo{};
  return record;
}

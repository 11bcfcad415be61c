/*
 * Represents a point in time as seconds, milliseconds, a timezone offset and a daylight flag, kept
 * in a separately allocated Impl. The constructors take the current time, local calendar fields or
 * raw seconds, and AddMilliseconds derives new stamps through Move, which keeps the milliseconds
 * in range. Comparison comes in two kinds: operator== looks at all four fields, while the ordering
 * methods rest on the wrapped difference from DiffMilliseconds. Each stamp also carries the
 * function that frees its own memory, so a heap stamp goes back to the library that constructed
 * it.
 */
#include "KestraLib/TimeStamp.h"

#include "KestraLib/Exception.h"
#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>

namespace KestraLib {
namespace {

constexpr const char* kRevision = "$Rev: 2325 $";
constexpr const char* kSource = "./KestraLib_TimeStamp.cpp";

// Frees a heap handle's memory (from CTimeStamp::operator new of this library).
void ReleaseHandle(void* memory) { detail::FreePart(memory); }

[[noreturn]] void BadField(int line, const wchar_t* message) {
  throw CException_UserDataError(kRevision, kSource, line, message);
}

// Seconds and milliseconds moved by ms: the milliseconds stay within 0 to 999 and the excess
// carries into the seconds.
void Move(std::int64_t& seconds, std::uint16_t& millitm, std::int64_t ms) {
  // Summed in 64 bits, so any int offset fits. From 900, adding 600 gives 1500: one second carried
  // and 500 left.
  const std::int64_t total = millitm + ms;
  if (total > 0) {
    seconds += total / 1000;
    millitm = static_cast<std::uint16_t>(total % 1000);
  } else {
    // Rounds the borrow up to whole seconds, since plain division would round toward zero. A total
    // of -1 gives k = 1 and 999 ms, -1000 gives k = 1 and 0 ms, -1001 gives k = 2 and 999 ms, and
    // 0 borrows nothing.
    const std::int64_t k = (999 - total) / 1000;
    seconds -= k;
    millitm = static_cast<std::uint16_t>(k * 1000 + total);
  }
}

}  // namespace

struct CTimeStamp::Impl {
  ReleaseFunction release;  // first word: frees this part in the library that made it
  platform::TimeB64 fields;

  static Impl* Make(const platform::TimeB64& fields) { return detail::MakePart<Impl>(fields); }
};

// The copy constructor also sets this library's ReleaseHandle instead of taking the source's
// pointer, because the new object is made here.
CTimeStamp::CTimeStamp() : m_release(&ReleaseHandle), m_impl(nullptr) {
  platform::TimeB64 now;
  platform::FTime64(&now);
  m_impl = Impl::Make(now);
}

CTimeStamp::CTimeStamp(int year, int month, int day, int hour, int minute, int second, int millisecond)
    : m_release(&ReleaseHandle), m_impl(nullptr) {
  // Every check comes before Impl::Make, so a throw leaves no part behind; the destructor would
  // not run for a half-built stamp.
  if (year < 1970) BadField(61, L"Bad Year.");
  // The unsigned cast tests both bounds at once: month 0 becomes -1, which wraps to a huge value
  // and is refused.
  if (static_cast<unsigned>(month - 1) > 11u) BadField(66, L"Bad Month.");
  if (static_cast<unsigned>(day - 1) > 30u) BadField(71, L"Bad Day.");
  if (static_cast<unsigned>(hour) > 23u) BadField(76, L"Bad Hour.");
  if (static_cast<unsigned>(minute) > 59u) BadField(81, L"Bad Minute.");
  if (static_cast<unsigned>(second) > 59u) BadField(86, L"Bad Second.");
  std::tm local = platform::LocalFields(year, month, day, hour, minute, second);
  const std::int64_t time = platform::MakeTime64(&local);
  if (time == -1) BadField(94, L"Bad DateTime.");
  if (static_cast<unsigned>(millisecond) > 999u) BadField(103, L"Bad Second.");

  platform::TimeB64 fields;
  // Supplies timezone and dstflag as they are at the time of the call; only the time and the
  // milliseconds are then overwritten with the caller's.
  platform::FTime64(&fields);
  fields.time = time;
  fields.millitm = static_cast<std::uint16_t>(millisecond);
  m_impl = Impl::Make(fields);
}

CTimeStamp::CTimeStamp(std::int64_t seconds, int milliseconds) : m_release(&ReleaseHandle), m_impl(nullptr) {
  platform::TimeB64 fields;
  platform::FTime64(&fields);
  fields.time = seconds;
  fields.millitm = 0;
  Move(fields.time, fields.millitm, milliseconds);
  m_impl = Impl::Make(fields);
}

// Stores the fields without carrying, so milliseconds must already lie within 0 to 999, as
// AddMilliseconds ensures through Move.
CTimeStamp::CTimeStamp(std::int64_t seconds, int milliseconds, std::int16_t timezone, std::int16_t dstflag)
    : m_release(&ReleaseHandle),
      m_impl(Impl::Make({seconds, static_cast<std::uint16_t>(milliseconds), timezone, dstflag})) {}

CTimeStamp::CTimeStamp(const CTimeStamp& other)
    : m_release(&ReleaseHandle), m_impl(Impl::Make(other.m_impl->fields)) {}

CTimeStamp& CTimeStamp::operator=(const CTimeStamp& other) {
  if (&other != this) m_impl->fields = other.m_impl->fields;
  return *this;
}

CTimeStamp::~CTimeStamp() { detail::ReleasePart(m_impl); }

void* CTimeStamp::operator new(std::size_t size) { return detail::AllocatePart(size); }

// A destroying delete receives the object still alive, so it must run the destructor itself. The
// release function is read first, because the member may not be touched once the destructor has
// run.
void CTimeStamp::operator delete(CTimeStamp* stamp, std::destroying_delete_t) {
  const ReleaseFunction release = stamp->m_release;
  stamp->~CTimeStamp();
  release(stamp);
}

// Serves a new expression whose constructor throws: there is no object to destroy, just memory to
// give back.
void CTimeStamp::operator delete(void* memory) { detail::FreePart(memory); }

bool CTimeStamp::operator==(const CTimeStamp& other) const {
  const platform::TimeB64& a = m_impl->fields;
  const platform::TimeB64& b = other.m_impl->fields;
  return a.time == b.time && a.millitm == b.millitm && a.timezone == b.timezone && a.dstflag == b.dstflag;
}

// Positive when other is later: from 10 s 900 ms to 12 s 100 ms gives 2000 + 100 - 900 = 1200. The
// result holds for distances up to about 24.8 days, the range of a signed 32-bit millisecond
// count, and so do the two ordering methods below.
int CTimeStamp::DiffMilliseconds(const CTimeStamp& other) const {
  // 32-bit arithmetic that wraps: exact only for close stamps.
  const std::uint32_t seconds =
      static_cast<std::uint32_t>(other.m_impl->fields.time) - static_cast<std::uint32_t>(m_impl->fields.time);
  const std::uint32_t ms = seconds * 1000u + static_cast<std::uint32_t>(other.m_impl->fields.millitm) -
                           static_cast<std::uint32_t>(m_impl->fields.millitm);
  return static_cast<std::int32_t>(ms);
}

bool CTimeStamp::IsLaterThan(const CTimeStamp& other) const { return DiffMilliseconds(other) < 0; }

bool CTimeStamp::IsLaterOrEqual(const CTimeStamp& other) const { return DiffMilliseconds(other) <= 0; }

CTimeStamp CTimeStamp::AddMilliseconds(int milliseconds) const {
  platform::TimeB64 fields = m_impl->fields;
  Move(fields.time, fields.millitm, milliseconds);
  return CTimeStamp(fields.time, fields.millitm, fields.timezone, fields.dstflag);
}

std::wstring CTimeStamp::ToString() const {
  std::tm local{};
  if (!platform::LocalTime64(m_impl->fields.time, &local)) throw CException_LogicError(kRevision, kSource, 163, nullptr);
  // The stored standard offset, signed by its direction: east of UTC is "+".
  const int east = -m_impl->fields.timezone;
  // The sign is printed apart from the digits, so the division works on the absolute value: a
  // timezone of -540 prints as +09:00, and 210 as -03:30.
  const int offset = std::abs(east);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03u%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<unsigned>(m_impl->fields.millitm), east < 0 ? '-' : '+', offset / 60, offset % 60);
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

void CTimeStamp::GetLocalTime(int& year, int& month, int& day, int& hour, int& minute, int& second,
                              int& millisecond, std::int16_t& timezone) const {
  std::tm local{};
  // Throws before the first assignment, so on failure the caller's variables keep their values.
  if (!platform::LocalTime64(m_impl->fields.time, &local)) throw CException_LogicError(kRevision, kSource, 202, nullptr);
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
  hour = local.tm_hour;
  minute = local.tm_min;
  second = local.tm_sec;
  millisecond = m_impl->fields.millitm;
  timezone = m_impl->fields.timezone;
}

std::int64_t CTimeStamp::GetTime() const { return m_impl->fields.time; }
std::uint16_t CTimeStamp::GetMillitm() const { return m_impl->fields.millitm; }
std::int16_t CTimeStamp::GetTimezone() const { return m_impl->fields.timezone; }
std::int16_t CTimeStamp::GetDstFlag() const { return m_impl->fields.dstflag; }

}  // namespace KestraLib

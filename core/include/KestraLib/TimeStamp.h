// A point in time: seconds since 1970-01-01 00:00:00 UTC and milliseconds, with the local zone's
// standard offset and daylight-saving flag at the moment the stamp was made, so that it can be
// shown as local time with its offset.
//
// Stamps travel between libraries inside frame holders, so both the handle and its
// implementation part are self-freeing: each stores, as its first word, the release function
// of the library whose code made it, and is released only through it. A heap handle deleted
// with `delete` goes back to the library that made it, too.
#pragma once

#include "KestraLib/SelfFreeing.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

namespace KestraLib {

class CTimeStamp {
 public:
  // Now, to the millisecond.
  CTimeStamp();
  // Local calendar time; daylight saving is left to the zone's rules. Bad fields throw
  // CException_UserDataError ("Bad Year." ... "Bad DateTime."). Days up to 31 pass in every
  // month and carry into the next one (31 February is 3 March).
  CTimeStamp(int year, int month, int day, int hour, int minute, int second, int millisecond);
  // Whole seconds since 1970 and milliseconds (carried into the seconds when outside 0 to 999).
  CTimeStamp(std::int64_t seconds, int milliseconds);
  CTimeStamp(const CTimeStamp& other);
  CTimeStamp& operator=(const CTimeStamp& other);
  ~CTimeStamp();

  // A heap handle comes from the allocating library's heap and goes back to it through the
  // release function it stores.
  static void* operator new(std::size_t size);
  static void operator delete(CTimeStamp* stamp, std::destroying_delete_t);
  // Only for a constructor that throws inside `new`.
  static void operator delete(void* memory);

  // Equal when seconds, milliseconds, zone offset and daylight flag are all equal.
  bool operator==(const CTimeStamp& other) const;

  // other minus this, in milliseconds; exact for stamps less than about 24.8 days apart.
  int DiffMilliseconds(const CTimeStamp& other) const;
  // This stamp is later than other (or as late), read from DiffMilliseconds.
  bool IsLaterThan(const CTimeStamp& other) const;
  bool IsLaterOrEqual(const CTimeStamp& other) const;
  // This stamp moved by milliseconds (negative allowed), with the same zone and daylight flag.
  CTimeStamp AddMilliseconds(int milliseconds) const;

  // "2009-03-05T07:08:09.012+09:00": local time and the zone's standard offset ("-05:00" west
  // of UTC, daylight saving not counted). Throws CException_LogicError outside the time range.
  std::wstring ToString() const;
  // Local calendar fields (month 1 to 12) and the zone field; throws like ToString.
  void GetLocalTime(int& year, int& month, int& day, int& hour, int& minute, int& second, int& millisecond,
                    std::int16_t& timezone) const;

  std::int64_t GetTime() const;      // seconds since 1970-01-01 00:00:00 UTC
  std::uint16_t GetMillitm() const;  // 0 to 999
  std::int16_t GetTimezone() const;  // minutes west of UTC (Tokyo: -540)
  std::int16_t GetDstFlag() const;   // non-zero when daylight saving was in force

 private:
  struct Impl;

  CTimeStamp(std::int64_t seconds, int milliseconds, std::int16_t timezone, std::int16_t dstflag);

  ReleaseFunction m_release;  // frees this handle when it lives on the heap
  Impl* m_impl;               // never null
};

}  // namespace KestraLib

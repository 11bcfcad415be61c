// File names that carry a picture's camera time: a pattern in the ATL regular-expression
// syntax says where the year (two digits), month, day, hour, minute and second stand, and
// optionally milliseconds (group 6), a sequence number (group 7) and a kind tag (group 8).
#pragma once

#include "platform/ole_date.h"

#include <cstdint>
#include <memory>
#include <string>

namespace events {

struct CFileNameFields {
  platform::COleDateTime time;
  std::uint16_t milliseconds = 0;
  int sequence = -1;
  std::wstring tag;
};

// One compiled pattern. A pattern that does not compile matches nothing.
class CFileNameMatcher {
 public:
  // extendMilliseconds: a seventh group shorter than three characters reads as the leading
  // digits of three ("5" is 500); without it the group is read as it stands ("5" is 5).
  explicit CFileNameMatcher(const std::wstring& pattern, bool extendMilliseconds = true);
  ~CFileNameMatcher();
  CFileNameMatcher(const CFileNameMatcher&) = delete;
  CFileNameMatcher& operator=(const CFileNameMatcher&) = delete;

  bool IsValid() const;
  // True when the name matches and its six date-time numbers form a calendar date-time.
  bool Match(const std::wstring& name, CFileNameFields& fields) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace events

#include "events/FileNameMatcher.h"

#include "platform/atl_regexp.h"

#include <boost/regex.hpp>

#include <cwchar>
#include <stdexcept>
#include <vector>

namespace events {

namespace {

// The number a group's text reads as, by the wide C library's rules (blanks and a sign allowed,
// reading stops at the first other character, no digits gives 0).
long ReadNumber(const std::wstring& text) { return std::wcstol(text.c_str(), nullptr, 10); }

constexpr unsigned kTagGroup = 8;

}  // namespace

struct CFileNameMatcher::Impl {
  std::optional<boost::wregex> regex;
  bool extendMilliseconds = true;
};

CFileNameMatcher::CFileNameMatcher(const std::wstring& pattern, bool extendMilliseconds)
    : m_impl(std::make_unique<Impl>()) {
  m_impl->extendMilliseconds = extendMilliseconds;
  std::wstring perl;
  unsigned groups = 0;
  if (!platform::TranslateAtlRegExp(pattern, perl, groups)) return;
  try {
    m_impl->regex.emplace(perl, boost::regex_constants::perl);
  } catch (const std::exception&) {
    m_impl->regex.reset();
  }
}

CFileNameMatcher::~CFileNameMatcher() = default;

bool CFileNameMatcher::IsValid() const { return m_impl->regex.has_value(); }

bool CFileNameMatcher::Match(const std::wstring& name, CFileNameFields& fields) const {
  fields = CFileNameFields();
  if (!m_impl->regex) return false;
  boost::wsmatch match;
  try {
    if (!boost::regex_search(name, match, *m_impl->regex)) return false;
  } catch (const std::exception&) {
    return false;  // a pattern too complex for this name counts as no match
  }
  std::vector<long> numbers;
  for (std::size_t group = 0; group + 1 < match.size(); ++group) {
    const auto& sub = match[group + 1];
    std::wstring text = sub.matched ? sub.str() : std::wstring();
    if (group == kTagGroup) {
      fields.tag = text;
      continue;
    }
    // The seventh number holds milliseconds: a short text is read as the leading digits of
    // three ("5" is 500).
    if (m_impl->extendMilliseconds && numbers.size() == 6 && text.size() < 3) text = (text + L"000").substr(0, 3);
    numbers.push_back(ReadNumber(text));
  }
  if (numbers.size() < 6) return false;
  fields.time = platform::COleDateTime::FromFields(std::int64_t(numbers[0]) + 2000, numbers[1],
                                                   numbers[2], numbers[3], numbers[4], numbers[5]);
  if (!fields.time.IsValid()) return false;
  fields.milliseconds = numbers.size() > 6 ? static_cast<std::uint16_t>(numbers[6]) : 0;
  fields.sequence = numbers.size() > 7 ? static_cast<int>(numbers[7]) : -1;
  return true;
}

}  // namespace events

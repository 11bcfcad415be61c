/*
 * Converts between setting values and their text forms: format with transport, resolution, frame
 * rate, and decode parameters kept under a key prefix. The splitters and ParseFps return false
 * when the shape of the text is wrong, but a number too large for int throws
 * boost::bad_lexical_cast, so callers meet two kinds of failure. CPrefixedKeyValueMap looks up
 * prefixed keys and reports a missing one with the source position its creator supplied.
 */
#include "KestraLib/MediaConfigText.h"

#include <set>

#include "KestraLib/Exception.h"

#include <boost/lexical_cast.hpp>

#include <limits>

namespace KestraLib {

namespace media_text {

namespace {

// Plain range tests keep the result independent of the locale and refuse digits of other scripts.
bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsAsciiAlnum(wchar_t c) { return IsAsciiDigit(c) || IsAsciiLetter(c); }

}  // namespace

// Both splitters scan once (a regular expression's backtracking matcher recursed once per
// character and ran out of stack on long values).
bool SplitFormatTransport(const std::wstring& text, std::wstring& format, std::wstring& transport) {
  // "jpeg-http" splits into "jpeg" and "http". Any one character that is no letter or digit can
  // separate.
  const std::size_t n = text.size();
  std::size_t separator = std::wstring::npos;
  for (std::size_t i = 0; i < n; ++i) {
    if (IsAsciiAlnum(text[i])) continue;
    if (separator != std::wstring::npos) return false;  // a second character that is no letter or digit
    separator = i;
  }
  // The digit used as separator is lost: "mp42rtp" gives "mp4" and "rtp". The search runs from the
  // last but one character down to the second, so texts shorter than three never match.
  if (separator == std::wstring::npos) {
    // Letters and digits only: the separator is the last digit that leaves both sides filled.
    for (std::size_t i = n >= 2 ? n - 2 : 0; i >= 1 && i + 1 < n; --i) {
      if (IsAsciiDigit(text[i])) {
        separator = i;
        break;
      }
    }
  }
  // Refuses an empty side, as in "-http" or "jpeg-". The outputs are untouched whenever false is
  // returned.
  if (separator == std::wstring::npos || separator == 0 || separator + 1 >= n) return false;
  format = text.substr(0, separator);
  transport = text.substr(separator + 1);
  return true;
}

// Takes digits, one character of any other kind, and digits again, so "640*480" and "640x480" both
// work; signs and spaces are refused.
bool SplitResolution(const std::wstring& text, int& width, int& height) {
  std::size_t first = 0;
  while (first < text.size() && IsAsciiDigit(text[first])) ++first;
  if (first == 0 || first + 1 >= text.size()) return false;
  for (std::size_t i = first + 1; i < text.size(); ++i)
    if (!IsAsciiDigit(text[i])) return false;
  width = ToInt(text.substr(0, first));
  height = ToInt(text.substr(first + 1));
  return true;
}

// The whole text must be a number: empty text or a trailing space throws.
int ToInt(const std::wstring& text) { return boost::lexical_cast<int>(text); }

// Keeps the rate as an exact fraction: "29.97" becomes 2997 over 100. It is not reduced, so "25.0"
// gives 250 over 10 and FormatFps can restore the same text.
bool ParseFps(const std::wstring& text, int& numerator, int& denominator) {
  const std::size_t point = text.find(L'.');
  const std::wstring whole = text.substr(0, point);
  // The test for npos is needed because npos + 1 wraps to 0 and would make the whole text the
  // fraction.
  const std::wstring fraction = point == std::wstring::npos ? std::wstring() : text.substr(point + 1);
  auto digitsOnly = [](const std::wstring& s) {
    if (s.empty()) return false;
    for (wchar_t c : s)
      if (!IsAsciiDigit(c)) return false;
    return true;
  };
  if (!digitsOnly(whole) || (point != std::wstring::npos && !digitsOnly(fraction))) return false;
  const int integer = ToInt(whole);
  if (point == std::wstring::npos) {
    numerator = integer;
    denominator = 1;
    return true;
  }
  // 10 to the power of the fraction's length, and the scaled numerator, must fit an int like
  // the digit groups themselves.
  long long scale = 1;
  // Checking inside the loop stops a long fraction before scale itself overflows; nine digits are
  // the most that fit.
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    scale *= 10;
    if (scale > std::numeric_limits<int>::max()) throw boost::bad_lexical_cast();
  }
  // Cannot overflow long long, as integer is an int and scale at most 1000000000. "30.00000000"
  // gives 3000000000 and is rejected below.
  const long long scaled = static_cast<long long>(integer) * scale + ToInt(fraction);
  if (scaled > std::numeric_limits<int>::max()) throw boost::bad_lexical_cast();
  numerator = static_cast<int>(scaled);
  denominator = static_cast<int>(scale);
  return true;
}

std::wstring FormatFps(int numerator, int denominator) {
  if (denominator == 1) return std::to_wstring(numerator);
  if (denominator == 0) return std::to_wstring(numerator) + L"/0";  // never made by a constructor
  std::size_t digits = 0;
  // Counts the tens in the denominator, which must be a power of ten as ParseFps produces it.
  for (int d = denominator; d > 1; d /= 10) ++digits;
  std::wstring fraction = std::to_wstring(numerator % denominator);
  // Restores leading zeros: 3005 over 100 leaves 5, which must become "05" to give "30.05".
  if (fraction.size() < digits) fraction.insert(0, digits - fraction.size(), L'0');
  return std::to_wstring(numerator / denominator) + L"." + fraction;
}

void CollectDecodeParams(const CKeyValueList& list, const std::wstring& paramPrefix, TextMap& out,
                         const std::wstring& keyPrefix) {
  out.clear();
  std::set<std::wstring> keys;
  list.GetKeys(keys);
  // The set is sorted, so matching keys lie side by side from lower_bound on and the first
  // mismatch ends the search.
  for (auto it = keys.lower_bound(paramPrefix); it != keys.end(); ++it) {
    if (it->compare(0, paramPrefix.size(), paramPrefix) != 0) break;
    out[keyPrefix + it->substr(paramPrefix.size())] = list.GetString(*it);
  }
}

// Adds to the list: an entry of the same name is replaced, others stay.
void StoreDecodeParams(CKeyValueList& list, const std::wstring& paramPrefix, const TextMap& map,
                       const std::wstring& sourcePrefix) {
  ForEachWithPrefix(map, sourcePrefix, [&](const std::wstring& name, const std::wstring& value) {
    list.SetString(paramPrefix + name, value);
  });
}

}  // namespace media_text

CPrefixedKeyValueMap::CPrefixedKeyValueMap(const TextMap& map, const std::wstring& prefix,
                                           const char* revision, const char* source, int line)
    : m_map(map), m_prefix(prefix), m_revision(revision), m_source(source), m_line(line) {}

bool CPrefixedKeyValueMap::Has(const std::wstring& key) const {
  return m_map.find(m_prefix + key) != m_map.end();
}

// Call Has first for optional keys, since a missing one throws here.
const std::wstring& CPrefixedKeyValueMap::Get(const std::wstring& key) const {
  const auto it = m_map.find(m_prefix + key);
  if (it == m_map.end()) {
    const std::wstring message = L"key[" + key + L"] prefix[" + m_prefix + L"] not exist.";
    throw CException_UserDataError(m_revision, m_source, m_line, message.c_str());
  }
  return it->second;
}

}  // namespace KestraLib

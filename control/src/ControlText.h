// Text helpers of the controller: plain replacements, numbers written and read in the "C" form
// whatever the process locale, and the wide/byte conversions of requests and answers.
#pragma once

#include <string>

namespace control {

// Every non-overlapping occurrence of from, left to right, replaced by to.
template <class S>
S ReplaceAll(S text, const S& from, const S& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != S::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}
inline std::string ReplaceAll(std::string text, const char* from, const std::string& to) {
  return ReplaceAll<std::string>(std::move(text), from, to);
}
inline std::wstring ReplaceAll(std::wstring text, const wchar_t* from, const std::wstring& to) {
  return ReplaceAll<std::wstring>(std::move(text), from, to);
}

// "%d" and "%f" (six decimals).
std::string FormatInt(long long value);
std::string FormatFixed(double value);
// The leading decimal number as atof reads it (leading white space, a sign, digits, a point,
// an exponent); 0 when there is none.
double ReadLeadingNumber(const std::string& text);
// The leading base-10 integer as atoi reads it (saturated to int); 0 when there is none.
int ReadLeadingInt(const std::string& text);
// Truncated toward zero, saturated to int; NaN gives 0.
int TruncToInt(double value);

// Wide text as request bytes and back (UTF-8).
std::string ToBytes(const std::wstring& text);
std::wstring ToWide(const std::string& bytes);

}  // namespace control

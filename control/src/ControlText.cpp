/*
 * Converts numbers and text for requests and answers. Numbers go through to_chars, from_chars and
 * hand-written digit loops rather than printf and atof, so a decimal-comma locale cannot change
 * what is sent or read. Results that do not fit an int are saturated instead of overflowing.
 */
#include "ControlText.h"

#include "net/SocketHelpers.h"
#include "platform/text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace control {

std::string FormatInt(long long value) { return std::to_string(value); }

std::string FormatFixed(double value) {
  // Large enough for any finite double: 309 digits, a point, six decimals and a sign make 317
  // characters.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return "0.000000";
  return std::string(buffer, result.ptr);
}

double ReadLeadingNumber(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // from_chars takes no sign of its own after the one read here, nor a leading "+".
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) return 0;
  double value = 0;
  const auto result = std::from_chars(text.data() + at, text.data() + text.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) value = HUGE_VAL;
  else if (result.ec != std::errc()) value = 0;
  return negative ? -value : value;
}

int ReadLeadingInt(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long long value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at++] - '0');
    // Holds the value one above INT_MAX, which keeps long digit runs from overflowing and still
    // lets a negative number reach INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

int TruncToInt(double value) {
  // NaN and out-of-range values are caught first because converting them to int is undefined
  // behaviour.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT_MAX;
  if (value <= -2147483648.0) return INT_MIN;
  return static_cast<int>(value);
}

std::string ToBytes(const std::wstring& text) { return SocketWideToNarrow(text); }
std::wstring ToWide(const std::string& bytes) { return platform::Utf8ToWide(bytes); }

}  // namespace control

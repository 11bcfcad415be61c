#include "base/DateTimeText.h"

#include <ctime>

#include "platform/clock.h"

namespace {

// The decimal number of text[at, at + width); -1 when a character is no digit.
int Field(std::wstring_view text, std::size_t at, std::size_t width) {
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return -1;
    value = value * 10 + (text[i] - L'0');
  }
  return value;
}

}  // namespace

bool ParseDateTimeText(std::wstring_view text, std::int64_t& out) {
  if (text.size() != 19 && text.size() != 23) return false;
  const int year = Field(text, 0, 4), month = Field(text, 5, 2), day = Field(text, 8, 2);
  const int hour = Field(text, 11, 2), minute = Field(text, 14, 2), second = Field(text, 17, 2);
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    return false;
  if (text.size() == 23 && Field(text, 20, 3) < 0) return false;
  // Summer time left to the zone: the times were written from a breakdown that counts it.
  std::tm fields = platform::LocalFields(year, month, day, hour, minute, second);
  const std::int64_t instant = platform::MakeTime64(&fields);
  if (instant < 0) return false;
  out = instant;
  return true;
}

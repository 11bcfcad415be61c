/*
 * Turns textual plugin parameters into numbers and wave format fields. ReadWaveFormatKeys looks
 * its keys up with FindParameter, converts the text found with ParseCInteger and narrows the
 * result to the field's width.
 */
#include "audio/WavelizerParameters.h"

#include <cstdint>
#include <limits>

namespace MyCamera {

namespace {

// Letters beyond f give 16 or more and other characters 99, so the single test against the base
// rejects both.
int DigitValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'z') return c - L'a' + 10;
  if (c >= L'A' && c <= L'Z') return c - L'A' + 10;
  return 99;
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsCSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

}  // namespace

std::int32_t ParseCInteger(const std::wstring& text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  // Steps over one sign of either kind. A blank after it, as in "- 5", then ends the number at
  // once with 0.
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  int base = 10;
  if (i < text.size() && text[i] == L'0') {
    base = 8;
    // "0x" counts as a prefix only when a hexadecimal digit follows; otherwise the 0 alone is
    // the number.
    if (i + 2 < text.size() && (text[i + 1] == L'x' || text[i + 1] == L'X') && DigitValue(text[i + 2]) < 16) {
      base = 16;
      i += 2;
    }
  }
  // Accumulated as a magnitude and saturated at 2^31, enough for either limit.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    // In "0189" the base is 8, so reading stops at the 8 and the result is 1.
    if (digit >= base) break;
    magnitude = magnitude * base + digit;
    // Clamping at every digit keeps the next product below 2^36, so text of any length cannot
    // overflow the 64-bit value.
    if (magnitude > kLimit) magnitude = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-magnitude);  // -2^31 at most
  // The magnitude may be 2^31, which fits only when negative.
  if (magnitude > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(magnitude);
}

// The pointer refers into the map and lasts only as long as its entry. A key with empty text is
// present, so it does not give null.
const std::wstring* FindParameter(const KestraLib::ParameterMap& parameters, const std::wstring& key) {
  const auto it = parameters.find(key);
  return it == parameters.end() ? nullptr : &it->second;
}

void ReadWaveFormatKeys(const KestraLib::ParameterMap& parameters, platform::WAVEFORMATEX& format) {
  auto read16 = [&](const wchar_t* key, std::uint16_t& field) {
    if (const std::wstring* value = FindParameter(parameters, key)) field = static_cast<std::uint16_t>(ParseCInteger(*value));
  };
  auto read32 = [&](const wchar_t* key, std::uint32_t& field) {
    // A negative value wraps: "-1" becomes 0xFFFFFFFF, whereas a positive one stops at 0x7FFFFFFF.
    if (const std::wstring* value = FindParameter(parameters, key)) field = static_cast<std::uint32_t>(ParseCInteger(*value));
  };
  // The record is packed: fields go through locals rather than references into it.
  std::uint16_t tag = format.wFormatTag, channels = format.nChannels, align = format.nBlockAlign,
                bits = format.wBitsPerSample, extra = format.cbSize;
  std::uint32_t rate = format.nSamplesPerSec, bytesPerSecond = format.nAvgBytesPerSec;
  read16(L"WaveFormatTag", tag);
  read16(L"WaveChannels", channels);
  read32(L"WaveSamplesPerSec", rate);
  read16(L"WaveBitsPerSample", bits);
  read16(L"WaveBlockAlign", align);
  read32(L"WaveAvgBytesPerSec", bytesPerSecond);
  read16(L"WaveSize", extra);
  // The locals began as the current values, so writing all of them back leaves the fields of
  // absent keys unchanged.
  format.wFormatTag = tag;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.nAvgBytesPerSec = bytesPerSecond;
  format.nBlockAlign = align;
  format.wBitsPerSample = bits;
  format.cbSize = extra;
}

}  // namespace MyCamera

/*
 * Reads pairs of length-prefixed UTF-16LE texts from a binary block into a map.
 * ReadConfigurationBlock checks the head, then calls ReadText for key and value in turn. A text
 * that does not fit ends the reading, but the pairs before it stay and the result is still true.
 */
#include "recordstore/ConfigurationBlock.h"

#include "platform/bytes.h"
#include "platform/text.h"

#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kMinimumBlock = 20;

// One length-prefixed UTF-16LE text at position; false when it does not fit.
bool ReadText(const std::uint8_t* data, std::uint32_t length, std::uint32_t& position,
              std::wstring& text) {
  if (length - position < 4) return false;
  const std::uint32_t bytes = platform::LoadLe32(data + position);
  position += 4;
  // Compared with the bytes left, not added to position: a length of 0xFFFFFFF0 would wrap the
  // sum.
  if (length - position < bytes) return false;
  std::u16string units(bytes / 2, u'\0');
  for (std::size_t k = 0; k < units.size(); ++k)
    units[k] = static_cast<char16_t>(data[position + 2 * k] | data[position + 2 * k + 1] << 8);
  position += bytes;
  text = platform::Utf16ToWide(units);
  return true;
}

}  // namespace

bool ReadConfigurationBlock(const std::uint8_t* data, std::uint32_t length, KestraLib::TextMap& map) {
  if (!data || length < kMinimumBlock || std::memcmp(data, "MCFG", 4) != 0) return false;
  const std::uint32_t declared = platform::LoadLe32(data + 4);
  if (declared > 4 && length < declared - 4) return false;
  const std::uint32_t count = platform::LoadLe32(data + 8);
  std::uint32_t position = 12;
  for (std::uint32_t k = 0; k < count; ++k) {
    std::wstring key, value;
    if (!ReadText(data, length, position, key) || !ReadText(data, length, position, value)) break;
    // emplace leaves a key that is already in the map alone, so the first value wins.
    map.emplace(std::move(key), std::move(value));
  }
  return true;
}

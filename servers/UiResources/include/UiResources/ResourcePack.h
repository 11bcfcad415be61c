// The UI resource pack: a "LANG" header, an index of 16-byte entries {id, kind, offset, size}
// and the entries' data (UTF-16LE texts ending with a 16-bit NUL, or raw bytes), all numbers
// 32-bit little-endian, the whole file stored scrambled by a chained XOR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace UiResources {

inline constexpr std::uint32_t kPackVersion = 1;
inline constexpr std::size_t kPackHeaderSize = 12;
inline constexpr std::size_t kPackEntrySize = 16;
inline constexpr std::uint32_t kKindText = 0;
inline constexpr std::uint32_t kKindBinary = 1;

// The two constants of the scrambling; every pack writer and the loader share them.
inline constexpr std::uint8_t kScrambleSeed = 0x6B;
inline constexpr std::uint8_t kScrambleMask = 0xC5;

// In place: stored = plain ^ previous stored byte (the seed for the first) ^ mask.
void Scramble(std::uint8_t* data, std::size_t size);
// The inverse: plain = stored ^ previous stored byte (the seed for the first) ^ mask.
void Descramble(std::uint8_t* data, std::size_t size);

struct CPackEntry {
  std::uint32_t id = 0;
  std::uint32_t kind = kKindText;
  std::vector<std::uint8_t> data;  // for a text: UTF-16LE including its 16-bit NUL

  static CPackEntry Text(std::uint32_t id, std::u16string_view text);
  static CPackEntry Binary(std::uint32_t id, std::vector<std::uint8_t> bytes);
};

// The plain (not yet scrambled) pack of the entries, in their order: header, index, then the
// data of each entry at a 4-byte aligned offset. Entries with the same id are all written;
// the loader serves the later one.
std::vector<std::uint8_t> BuildPlainPack(const std::vector<CPackEntry>& entries);
// BuildPlainPack, scrambled: the bytes of a pack file.
std::vector<std::uint8_t> BuildPack(const std::vector<CPackEntry>& entries);

}  // namespace UiResources

/*
 * Builds resource packs in memory and applies or undoes their scrambling. BuildPlainPack makes two
 * passes: the first fixes the offset of each entry and the total size, the second fills a buffer
 * of exactly that size. BuildPack scrambles the finished bytes last, because each stored byte
 * depends on the one before it and a later change would break the chain.
 */
#include "UiResources/ResourcePack.h"

#include <stdexcept>

namespace UiResources {

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Rounds up to a multiple of 4: 45 gives 48, and 48 stays 48.
std::size_t AlignUp(std::size_t value) { return (value + 3) & ~std::size_t{3}; }

}  // namespace

void Scramble(std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return;
  std::uint8_t previous = kScrambleSeed;
  for (std::size_t i = 0; i < size; ++i) {
    // A plain pack starts with 'L', 'A': 0x4C ^ 0x6B ^ 0xC5 is stored as 0xE2, then 0x41 ^ 0xE2 ^
    // 0xC5 as 0x66.
    data[i] = static_cast<std::uint8_t>(data[i] ^ previous ^ kScrambleMask);
    previous = data[i];
  }
}

void Descramble(std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return;
  std::uint8_t running = kScrambleSeed;
  for (std::size_t i = 0; i < size; ++i) {
    // Saved before the byte is overwritten, since the next step chains on the stored value, not on
    // the plain one.
    const std::uint8_t stored = data[i];
    data[i] = static_cast<std::uint8_t>(stored ^ running ^ kScrambleMask);
    running = stored;
  }
}

CPackEntry CPackEntry::Text(std::uint32_t id, std::u16string_view text) {
  CPackEntry entry;
  entry.id = id;
  entry.kind = kKindText;
  entry.data.reserve((text.size() + 1) * 2);
  for (char16_t unit : text) {
    // Split by hand, low byte first, so the pack is the same on a host of either byte order.
    entry.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    entry.data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  entry.data.push_back(0);
  entry.data.push_back(0);
  return entry;
}

CPackEntry CPackEntry::Binary(std::uint32_t id, std::vector<std::uint8_t> bytes) {
  CPackEntry entry;
  entry.id = id;
  entry.kind = kKindBinary;
  entry.data = std::move(bytes);
  return entry;
}

std::vector<std::uint8_t> BuildPlainPack(const std::vector<CPackEntry>& entries) {
  if (entries.empty()) throw std::invalid_argument("a resource pack needs at least one entry");
  // Keeps the index alone below 2 GiB, so the entry count also fits the signed 32-bit number the
  // loader reads.
  if (entries.size() > 0x7FFFFFFFu / kPackEntrySize)
    throw std::length_error("too many resource pack entries");
  std::size_t total = kPackHeaderSize + kPackEntrySize * entries.size();
  std::vector<std::size_t> offsets;
  offsets.reserve(entries.size());
  for (const CPackEntry& entry : entries) {
    // With two entries the index ends at 44; 3 bytes of data there end at 47, so the second entry
    // starts at 48. The byte between stays zero from the buffer's initial fill.
    total = AlignUp(total);
    offsets.push_back(total);
    total += entry.data.size();
  }
  if (total > 0x7FFFFFFFu) throw std::length_error("resource pack larger than 2 GiB");

  std::vector<std::uint8_t> pack(total, 0);
  pack[0] = 'L';
  pack[1] = 'A';
  pack[2] = 'N';
  pack[3] = 'G';
  PutU32(pack, 4, kPackVersion);
  PutU32(pack, 8, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = kPackHeaderSize + kPackEntrySize * i;
    PutU32(pack, at, entries[i].id);
    PutU32(pack, at + 4, entries[i].kind);
    PutU32(pack, at + 8, static_cast<std::uint32_t>(offsets[i]));
    PutU32(pack, at + 12, static_cast<std::uint32_t>(entries[i].data.size()));
    std::copy(entries[i].data.begin(), entries[i].data.end(), pack.begin() + offsets[i]);
  }
  return pack;
}

std::vector<std::uint8_t> BuildPack(const std::vector<CPackEntry>& entries) {
  std::vector<std::uint8_t> pack = BuildPlainPack(entries);
  Scramble(pack.data(), pack.size());
  return pack;
}

}  // namespace UiResources

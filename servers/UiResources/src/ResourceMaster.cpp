#include "UiResources/ResourceMaster.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "UiResources/ResourcePack.h"
#include "platform/whole_file.h"

namespace UiResources {

namespace {

// Packs are addressed with 32-bit signed sizes by the exports; larger files are refused.
constexpr std::uint64_t kMaxPackSize = std::numeric_limits<std::int32_t>::max();

std::uint32_t GetU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

void ResourceMaster::Clear() {
  m_index.clear();
  m_buffer.clear();
  m_buffer.shrink_to_fit();
}

bool ResourceMaster::Load(const std::filesystem::path& path) {
  Clear();
  std::vector<std::uint8_t> stored;
  if (platform::ReadWholeFile(path, stored, kMaxPackSize) != platform::WholeFileStatus::Ok)
    return false;
  return LoadFromBytes(std::move(stored));
}

bool ResourceMaster::LoadFromBytes(std::vector<std::uint8_t> stored) {
  Clear();
  if (stored.empty() || stored.size() > kMaxPackSize) return false;
  m_buffer = std::move(stored);
  Descramble(m_buffer.data(), m_buffer.size());
  if (!Index()) {
    Clear();
    return false;
  }
  return true;
}

// Checks the header and indexes the entries that lie inside the pack. The header and the
// whole index must fit; an entry whose data does not (a binary running past the end, a text
// at an odd offset or without its NUL inside the pack) is dropped, so an earlier entry of the
// same id stays served.
bool ResourceMaster::Index() {
  const std::uint64_t packSize = m_buffer.size();
  if (packSize < kPackHeaderSize) return false;
  const std::uint8_t* base = m_buffer.data();
  if (std::memcmp(base, "LANG", 4) != 0) return false;
  if (GetU32(base + 4) != kPackVersion) return false;
  const auto count = static_cast<std::int32_t>(GetU32(base + 8));
  if (count <= 0) return false;
  if (kPackHeaderSize + kPackEntrySize * static_cast<std::uint64_t>(count) > packSize) return false;

  // Even positions of 16-bit NULs, ascending: the terminator of a text at an even offset is
  // the first of them at or after the offset.
  std::vector<std::uint32_t> nuls;
  bool nulsScanned = false;
  auto terminatorFrom = [&](std::uint32_t offset) -> bool {
    if (!nulsScanned) {
      nulsScanned = true;
      for (std::uint64_t p = 0; p + 1 < packSize; p += 2)
        if (base[p] == 0 && base[p + 1] == 0) nuls.push_back(static_cast<std::uint32_t>(p));
    }
    return std::lower_bound(nuls.begin(), nuls.end(), offset) != nuls.end();
  };

  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t* at = base + kPackHeaderSize + kPackEntrySize * static_cast<std::size_t>(i);
    const std::uint32_t id = GetU32(at);
    Entry entry;
    entry.kind = GetU32(at + 4);
    entry.offset = GetU32(at + 8);
    const std::uint32_t size = GetU32(at + 12);
    if (entry.offset > packSize) continue;
    const std::uint64_t inside = packSize - entry.offset;
    if (entry.kind == kKindText) {
      if (entry.offset % 2 != 0 || !terminatorFrom(entry.offset)) continue;
      entry.textValid = true;
      // Text lookups ignore the size; reading a text entry's bytes stays inside the pack.
      entry.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, inside));
    } else {
      if (size > inside) continue;
      entry.size = size;
    }
    m_index[id] = entry;
  }
  return true;
}

const ResourceMaster::Entry* ResourceMaster::Find(int id) const {
  if (m_buffer.empty()) return nullptr;
  const auto it = m_index.find(static_cast<std::uint32_t>(id));
  return it == m_index.end() ? nullptr : &it->second;
}

const char16_t* ResourceMaster::GetText(int id) const {
  const Entry* entry = Find(id);
  if (entry == nullptr || entry->kind != kKindText || !entry->textValid) return nullptr;
  return reinterpret_cast<const char16_t*>(m_buffer.data() + entry->offset);
}

int ResourceMaster::GetBinary(int id, void* buffer, int length) const {
  const Entry* entry = Find(id);
  if (entry == nullptr) return 0;
  const auto size = static_cast<int>(entry->size);
  if (buffer == nullptr) return size;
  if (length <= 0) return 0;
  const int count = std::min(size, length);
  std::memcpy(buffer, m_buffer.data() + entry->offset, static_cast<std::size_t>(count));
  return count;
}

int ResourceMaster::GetWholeFile(void* buffer, int length) const {
  if (m_buffer.empty()) return 0;
  const auto size = static_cast<int>(m_buffer.size());
  if (buffer == nullptr) return size;
  if (length <= 0) return 0;
  const int count = std::min(size, length);
  std::memcpy(buffer, m_buffer.data(), static_cast<std::size_t>(count));
  return count;
}

std::vector<std::uint32_t> ResourceMaster::Ids() const {
  std::vector<std::uint32_t> ids;
  ids.reserve(m_index.size());
  for (const auto& [id, entry] : m_index) ids.push_back(id);
  return ids;
}

}  // namespace UiResources

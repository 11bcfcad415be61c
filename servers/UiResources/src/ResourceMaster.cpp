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
  m_copiedTexts.clear();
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
// without its NUL inside the pack) is dropped, so an earlier entry of the same id stays
// served. The format sets no alignment: a text at an odd offset is copied once into storage
// aligned for char16_t, its bytes still served from the pack.
bool ResourceMaster::Index() {
  const std::uint64_t packSize = m_buffer.size();
  if (packSize < kPackHeaderSize) return false;
  const std::uint8_t* base = m_buffer.data();
  if (std::memcmp(base, "LANG", 4) != 0) return false;
  if (GetU32(base + 4) != kPackVersion) return false;
  const auto count = static_cast<std::int32_t>(GetU32(base + 8));
  if (count <= 0) return false;
  if (kPackHeaderSize + kPackEntrySize * static_cast<std::uint64_t>(count) > packSize) return false;

  // Positions of 16-bit NULs by parity, ascending: the terminator of a text is the first of
  // its offset's parity at or after the offset. One scan, made when the first text asks.
  std::vector<std::uint32_t> nuls[2];
  bool nulsScanned = false;
  auto terminatorFrom = [&](std::uint32_t offset) -> std::uint64_t {
    if (!nulsScanned) {
      nulsScanned = true;
      for (std::uint64_t p = 0; p + 1 < packSize; ++p)
        if (base[p] == 0 && base[p + 1] == 0) nuls[p % 2].push_back(static_cast<std::uint32_t>(p));
    }
    const std::vector<std::uint32_t>& list = nuls[offset % 2];
    const auto it = std::lower_bound(list.begin(), list.end(), offset);
    return it == list.end() ? packSize : *it;
  };

  std::map<std::uint32_t, const char16_t*> copiedAt;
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
      const std::uint64_t terminator = terminatorFrom(entry.offset);
      if (terminator == packSize) continue;
      if (entry.offset % 2 == 0) {
        entry.text = reinterpret_cast<const char16_t*>(base + entry.offset);
      } else {
        // One copy per offset, however many entries name it.
        auto [copied, fresh] = copiedAt.try_emplace(entry.offset, nullptr);
        if (fresh) {
          std::u16string& copy = m_copiedTexts.emplace_back((terminator - entry.offset) / 2, u'\0');
          std::memcpy(copy.data(), base + entry.offset, static_cast<std::size_t>(terminator - entry.offset));
          copied->second = copy.c_str();
        }
        entry.text = copied->second;
      }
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
  if (entry == nullptr || entry->kind != kKindText) return nullptr;
  return entry->text;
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

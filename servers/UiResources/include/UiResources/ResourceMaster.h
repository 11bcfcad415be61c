// The loaded resource pack of a process: the whole pack descrambled in one buffer and an
// index from id to the entries that lie inside it. Read-only once loaded; lookups take no
// lock and hand out text pointers into the buffer (or, for texts at odd offsets, into aligned
// copies made at load).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace UiResources {

class ResourceMaster {
 public:
  ResourceMaster() = default;
  ResourceMaster(const ResourceMaster&) = delete;
  ResourceMaster& operator=(const ResourceMaster&) = delete;

  // Loads and descrambles a pack file. On any failure (missing, unreadable or empty file, a
  // bad header, an index running past the end) the master is left empty and false returned.
  bool Load(const std::filesystem::path& path);
  // The same from the stored (scrambled) bytes of a pack.
  bool LoadFromBytes(std::vector<std::uint8_t> stored);
  void Clear();

  // The NUL-terminated text of a text entry, or null (nothing loaded, unknown id, a binary
  // entry, or a text whose terminator does not lie inside the pack).
  const char16_t* GetText(int id) const;
  // With a null buffer: the entry's size. Otherwise copies min(size, length) bytes and returns
  // the count. 0 when nothing is loaded or the id is unknown. Any kind of entry.
  int GetBinary(int id, void* buffer, int length) const;
  // With a null buffer: the pack size. Otherwise copies min(pack size, length) bytes of the
  // descrambled pack and returns the count. 0 when nothing is loaded.
  int GetWholeFile(void* buffer, int length) const;

  bool IsLoaded() const { return !m_buffer.empty(); }
  std::size_t EntryCount() const { return m_index.size(); }
  // The ids served, ascending.
  std::vector<std::uint32_t> Ids() const;

 private:
  struct Entry {
    std::uint32_t kind = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;            // bytes of the entry that lie inside the pack
    const char16_t* text = nullptr;    // a text entry's text (its NUL lies inside the pack)
  };
  bool Index();
  const Entry* Find(int id) const;

  std::vector<std::uint8_t> m_buffer;
  std::map<std::uint32_t, Entry> m_index;
  // Texts at odd offsets, copied into aligned storage; a deque never moves its elements.
  std::deque<std::u16string> m_copiedTexts;
};

}  // namespace UiResources

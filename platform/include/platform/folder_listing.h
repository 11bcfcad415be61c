// Folder listings as the folder-watching plug-ins use them: the names of a folder's entries
// with a directory flag and a creation time, folder texts joined and trimmed with "/", deletion
// by name inside a folder, and whether a file is still being written by someone else.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

enum class FolderEntryKind {
  kRegular,
  kDirectory,
  kOther,  // symbolic link, FIFO, socket, device: never opened through the listing
};

struct FolderEntry {
  std::wstring name;
  FolderEntryKind kind;
  // Seconds since 1970 UTC: the birth time where the file system records one, else the
  // modification time, the earlier of the two when both exist (so that a file whose
  // modification time was set back counts as that old).
  std::int64_t created;
  std::uint64_t size;
};

// Every entry of the folder, "." and ".." included, in the order the system gives them; links
// are described, never followed. False when the folder cannot be opened as a folder.
bool ListFolder(const std::wstring& folder, std::vector<FolderEntry>& entries);

// The folder text without trailing "\" and "/" ("/" itself stays "/").
std::wstring TrimFolder(std::wstring folder);
// folder + "/" + name ("/" + name for the root).
std::wstring JoinFolder(const std::wstring& folder, const std::wstring& name);

// Removes the entry name of folder when it is not a directory; a link is removed itself, never
// what it points to. False when nothing was removed.
bool DeleteFileInFolder(const std::wstring& folder, const std::wstring& name);

// Whether a file is still held open for writing by someone else. Windows refuses a shared read
// and a delete of such a file; Linux allows both, so the callers ask first. The answer comes
// from a read lease (refused while any writer holds the file) and, where leases are not
// permitted, from the file's size and modification time: changed since the previous look, or
// modified less than one second ago, counts as in use.
class CFileUseProbe {
 public:
  bool IsInUse(const std::wstring& path);
  // Drops what was kept of a path (after its file was removed).
  void Forget(const std::wstring& path);

 private:
  struct Look {
    std::int64_t size;
    std::int64_t modifiedNs;
  };
  std::map<std::wstring, Look> m_looks;
};

}  // namespace platform

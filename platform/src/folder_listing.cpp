/*
 * Lists a folder, deletes a file inside it, and judges whether a file is still being written.
 * Listing and deletion act relative to an open directory descriptor, so renaming the folder midway
 * does not redirect them. The use probe first asks the kernel for a read lease; where leases are
 * refused, it compares size and modification time with the look remembered for that path in
 * m_looks.
 */
#include "platform/folder_listing.h"

#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

class CDirectory {
 public:
  explicit CDirectory(DIR* dir) : m_dir(dir) {}
  CDirectory(const CDirectory&) = delete;
  CDirectory& operator=(const CDirectory&) = delete;
  ~CDirectory() {
    if (m_dir != nullptr) ::closedir(m_dir);
  }
  DIR* Get() const { return m_dir; }

 private:
  DIR* m_dir;
};

class CDescriptor {
 public:
  explicit CDescriptor(int fd) : m_fd(fd) {}
  CDescriptor(const CDescriptor&) = delete;
  CDescriptor& operator=(const CDescriptor&) = delete;
  ~CDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

FolderEntryKind KindOf(unsigned mode) {
  if (S_ISREG(mode)) return FolderEntryKind::kRegular;
  if (S_ISDIR(mode)) return FolderEntryKind::kDirectory;
  return FolderEntryKind::kOther;
}

// Wall-clock time, because it is compared with file modification times.
std::int64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

bool ListFolder(const std::wstring& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  const std::string path = WideToUtf8(folder);
  const CDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) return false;
  // closedir also closes the descriptor given to fdopendir, so the stream gets a duplicate and fd
  // keeps its own for statx.
  const int listing = ::dup(fd.Get());
  if (listing < 0) return false;
  const CDirectory dir(::fdopendir(listing));
  if (dir.Get() == nullptr) {
    ::close(listing);
    return false;
  }
  for (errno = 0; dirent* entry = ::readdir(dir.Get()); errno = 0) {
    // These defaults stay when statx fails for any reason but a vanished entry, which is then
    // still listed.
    FolderEntry item{Utf8ToWide(entry->d_name), FolderEntryKind::kOther, 0, 0};
    struct statx st {};
    if (::statx(fd.Get(), entry->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MODE | STATX_MTIME | STATX_BTIME | STATX_SIZE, &st) == 0) {
      item.kind = KindOf(st.stx_mode);
      item.size = st.stx_size;
      // The earlier of birth and modification time wins: a copy born at 2000 that kept
      // modification time 1500 reports 1500.
      item.created = st.stx_mtime.tv_sec;
      if ((st.stx_mask & STATX_BTIME) != 0 && st.stx_btime.tv_sec < item.created)
        item.created = st.stx_btime.tv_sec;
    } else if (errno == ENOENT) {
      continue;  // gone since the directory was read
    }
    entries.push_back(std::move(item));
  }
  return true;
}

std::wstring TrimFolder(std::wstring folder) {
  while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

// An empty folder still gets the slash, so joining it with "a" gives "/a".
std::wstring JoinFolder(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && folder.back() == L'/') return folder + name;
  return folder + L"/" + name;
}

bool DeleteFileInFolder(const std::wstring& folder, const std::wstring& name) {
  // The name must be a single component, or unlinkat could reach outside the folder.
  if (name.empty() || name.find(L'/') != std::wstring::npos || name == L"." || name == L"..")
    return false;
  const CDescriptor fd(::open(WideToUtf8(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  // Without AT_REMOVEDIR a directory is refused, and a link is removed itself.
  return ::unlinkat(fd.Get(), WideToUtf8(name).c_str(), 0) == 0;
}

bool CFileUseProbe::IsInUse(const std::wstring& path) {
  const CDescriptor fd(::open(WideToUtf8(path).c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0) return false;  // the caller's own open tells what is wrong
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A read lease is granted only while nobody has the file open for writing, so success answers
  // the question; it is handed back at once.
  if (::fcntl(fd.Get(), F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd.Get(), F_SETLEASE, F_UNLCK);
    m_looks.erase(path);
    return false;
  }
  if (errno == EAGAIN || errno == EBUSY) return true;  // a writer holds it
  // Leases are not permitted here (not the owner, or the file system has none).
  const Look look{st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  // The first look at a path has nothing to compare with, so only the age test below can report it
  // as in use.
  const auto it = m_looks.find(path);
  const bool changed = it != m_looks.end() &&
                       (it->second.size != look.size || it->second.modifiedNs != look.modifiedNs);
  m_looks[path] = look;
  // A change less than a second old counts as use, and so does a modification time in the future,
  // where the difference is negative.
  return changed || NowNs() - look.modifiedNs < 1000000000;
}

void CFileUseProbe::Forget(const std::wstring& path) { m_looks.erase(path); }

}  // namespace platform

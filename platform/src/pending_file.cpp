/*
 * Writes a file under a temporary name beside its target and renames it into place on Commit, so
 * readers find either the old file or the finished one. Create opens a descriptor for Write, while
 * CreateThrough lets a callback make the file and leaves no descriptor here. A non-empty
 * m_temporary marks work in progress; Abandon, which the destructor also runs, removes it.
 */
#include "platform/pending_file.h"

#include "platform/work_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <string>

namespace platform {
namespace {

// Names tried before giving up: enough for leftovers of many crashed writers.
constexpr int kNameAttempts = 100;

std::filesystem::path Candidate(const std::filesystem::path& target, int attempt) {
  std::filesystem::path candidate = target;
  // For "a.txt" this gives "a.txt.part", then "a.txt.part1" and so on. Staying in the target's
  // folder keeps the rename within one file system.
  candidate += attempt == 0 ? std::string(".part") : ".part" + std::to_string(attempt);
  return candidate;
}

bool IsUsableTarget(const std::filesystem::path& target) {
  return !target.empty() && target.has_filename();
}

}  // namespace

CPendingFile::~CPendingFile() { Abandon(); }

unsigned ProcessUmask() {
  // Reading the mask here avoids changing it: umask applies to the whole process, so the fallback
  // briefly affects files other threads create.
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return mask & 0777;
  }
  // Older kernels: read it by setting it (and put it straight back).
  const mode_t mask = ::umask(0077);
  ::umask(mask);
  return unsigned(mask) & 0777;
}

bool CPendingFile::Create(const std::filesystem::path& target, Access access) {
  Abandon();
  m_access = access;
  if (!IsUsableTarget(target)) return false;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path candidate = Candidate(target, attempt);
    const int fd = CreateExclusiveFile(candidate);
    if (fd >= 0) {
      m_target = target;
      m_temporary = std::move(candidate);
      m_fd = fd;
      m_closeFailed = false;
      return true;
    }
    // Only a name already taken is worth another attempt; other errors would recur.
    if (errno != EEXIST) return false;
  }
  return false;
}

bool CPendingFile::CreateThrough(const std::filesystem::path& target,
                                 const std::function<bool(const std::filesystem::path&)>& create) {
  Abandon();
  m_access = Access::kPrivate;
  if (!IsUsableTarget(target) || !create) return false;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path candidate = Candidate(target, attempt);
    struct stat st {};
    // lstat does not follow links, so a dangling link also counts as a taken name.
    if (::lstat(candidate.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return false;
    if (!create(candidate)) return false;
    m_target = target;
    m_temporary = std::move(candidate);
    m_closeFailed = false;
    return true;
  }
  return false;
}

// Continues after short writes. A failure may leave part of the data behind and is not remembered,
// so the caller must not commit after it.
bool CPendingFile::Write(const void* bytes, std::size_t size) {
  if (m_fd < 0) return false;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(m_fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool CPendingFile::CloseDescriptor() {
  if (m_fd < 0) return !m_closeFailed;
  const int fd = m_fd;
  // Cleared before closing, since the descriptor must not be closed twice even if close reports an
  // error.
  m_fd = -1;
  // The failure is kept, so a Commit after an earlier failed close still refuses.
  if (::close(fd) != 0) m_closeFailed = true;
  return !m_closeFailed;
}

bool CPendingFile::Commit() {
  if (m_temporary.empty()) return false;
  if (m_access == Access::kUserFile) {
    // A user file gets the mode an ordinary new file would have: a umask of 022 gives 0644.
    const mode_t mode = mode_t(0666 & ~ProcessUmask());
    // A writer that closed its descriptor: the temporary is opened again, never through a link.
    const int fd = m_fd >= 0 ? m_fd : ::open(m_temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool changed = fd >= 0 && ::fchmod(fd, mode) == 0;
    // Closes only a descriptor opened just above; m_fd is left to CloseDescriptor.
    if (fd >= 0 && fd != m_fd) ::close(fd);
    if (!changed) {
      Abandon();
      return false;
    }
  }
  // Closing comes before the rename because some write errors surface only at close, and those
  // must not replace the target.
  const bool closed = CloseDescriptor();
  if (closed && ::rename(m_temporary.c_str(), m_target.c_str()) == 0) {
    // The temporary name no longer exists; clearing it leaves Abandon nothing to remove.
    m_temporary.clear();
    return true;
  }
  Abandon();
  return false;
}

void CPendingFile::Abandon() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_temporary.empty()) RemoveFile(m_temporary);
  m_temporary.clear();
  m_closeFailed = false;
}

}  // namespace platform

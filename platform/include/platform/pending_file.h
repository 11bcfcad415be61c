// A file written under a temporary name beside its target and renamed onto the target once
// complete, so that readers never see a half-written file. The temporary is created
// exclusively with mode 0600 (a file for the user to keep or hand on gets the mode the umask
// gives new files when it is committed): never through a symbolic link and never over anything that
// already has the name (a taken name makes it try the next one). An uncommitted temporary
// is removed when the object goes; removal never follows links.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace platform {

class CPendingFile {
 public:
  CPendingFile() = default;
  CPendingFile(const CPendingFile&) = delete;
  CPendingFile& operator=(const CPendingFile&) = delete;
  ~CPendingFile();

  // kPrivate: work files, registries and settings stay 0600. kUserFile: a file made for the
  // user (a snapshot, an export) is given 0666 less the process's umask on commit, as any new
  // file of the user's would be.
  enum class Access { kPrivate, kUserFile };

  // Creates the temporary beside target: "<target>.part", or "<target>.part<N>" when that
  // name is taken. Abandons a temporary created before. False when none can be created.
  bool Create(const std::filesystem::path& target, Access access = Access::kPrivate);

  // The same for a writer that creates its file itself: create is called with each free
  // candidate name and must make a new file there exclusively (never through a link),
  // answering whether it did. Names at which anything exists are skipped; the first refusal
  // of create ends the attempt. No descriptor is held; the writer closes its own.
  bool CreateThrough(const std::filesystem::path& target,
                     const std::function<bool(const std::filesystem::path&)>& create);

  bool IsCreated() const { return !m_temporary.empty(); }
  const std::filesystem::path& Target() const { return m_target; }
  const std::filesystem::path& TemporaryPath() const { return m_temporary; }
  // The descriptor open for writing, or -1 (not created, or closed by CloseDescriptor).
  int Descriptor() const { return m_fd; }

  // Writes every byte at the current position; false on an error.
  bool Write(const void* bytes, std::size_t size);

  // Closes our descriptor but keeps the file, for a writer that opens the temporary by its
  // name itself. False when the close reported an error (the file is then unreliable).
  bool CloseDescriptor();

  // Closes the descriptor and renames the temporary onto the target (a file or link at the
  // target is replaced, never followed). On any failure the temporary is removed and the
  // answer is false.
  bool Commit();

  // Closes and removes the temporary.
  void Abandon();

 private:
  std::filesystem::path m_target;
  std::filesystem::path m_temporary;
  int m_fd = -1;
  bool m_closeFailed = false;
  Access m_access = Access::kPrivate;
};

// The process's file-mode creation mask, read without changing it where the system allows.
unsigned ProcessUmask();

}  // namespace platform

// A fresh folder under the test process's own runtime folder, removed (links not followed)
// at the end of the test, with small writers for fixture files.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class CShellTestFolder {
 public:
  explicit CShellTestFolder(const std::string& name) {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    m_path = std::filesystem::path(base != nullptr ? base : "/tmp") / name;
    Clear();
    std::filesystem::create_directories(m_path);
  }
  ~CShellTestFolder() { Clear(); }
  CShellTestFolder(const CShellTestFolder&) = delete;
  CShellTestFolder& operator=(const CShellTestFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  static void Write(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }

 private:
  void Clear() {
    std::error_code ec;
    // Folders a test write-protected must become writable again before they can be emptied.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory() && !it->is_symlink()) chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(m_path, ec);
  }

  std::filesystem::path m_path;
};

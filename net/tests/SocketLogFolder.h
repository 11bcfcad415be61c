// A module folder of a test's own: the anchor module copied in under a plug-in's name and
// loaded from there, so that its address names this folder as the module's, with a
// kestraLib.ini the test writes.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class CSocketLogFolder {
 public:
  explicit CSocketLogFolder(const std::string& name, const std::string& moduleName = "LiveHttpStill.so")
      : m_folder(std::filesystem::path(std::getenv("HOME")) / name) {
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
    m_module = m_folder / moduleName;
    std::filesystem::copy_file(std::filesystem::path(KESTRA_OUT_DIR) / "testmodules/SocketLogAnchor.so", m_module);
  }
  ~CSocketLogFolder() {
    if (m_handle) dlclose(m_handle);
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }
  CSocketLogFolder(const CSocketLogFolder&) = delete;
  CSocketLogFolder& operator=(const CSocketLogFolder&) = delete;

  // An address inside the copied module (loaded on first use).
  const void* Module() {
    if (!m_handle) m_handle = dlopen(m_module.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_handle ? dlsym(m_handle, "SocketLogAnchor") : nullptr;
  }
  const std::filesystem::path& Folder() const { return m_folder; }
  const std::filesystem::path& ModulePath() const { return m_module; }
  std::filesystem::path LogFile() const {
    return m_folder / "Log" / std::filesystem::path(m_module).filename().replace_extension(".log");
  }

  // Writes kestraLib.ini with the given [SSL_LOG] lines.
  void WriteIni(const std::string& lines) const {
    std::ofstream(m_folder / "kestraLib.ini") << "[SSL_LOG]\n" << lines;
  }
  std::string ReadLog() const {
    std::ifstream in(LogFile(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path m_folder;
  std::filesystem::path m_module;
  void* m_handle = nullptr;
};

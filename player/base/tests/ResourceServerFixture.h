// A copy of the UI resource server in a folder of its own, with the shell's test pack in its
// res/ folder, registered in the test process's own class registry.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ShellTestFolder.h"
#include "platform/com.h"

class CResourceServerCopy {
 public:
  explicit CResourceServerCopy(const std::string& name)
      : m_folder(std::make_unique<CShellTestFolder>(name)), m_module(m_folder->path() / "UiResources.so") {
    namespace fs = std::filesystem;
    fs::copy_file(fs::path(KESTRA_OUT_DIR) / "UiResources.so", m_module);
    fs::create_directories(m_folder->path() / "res");
    fs::copy_file(SHELL_TEST_PACK, m_folder->path() / "res/default.dat");
  }
  ~CResourceServerCopy() { Unregister(); }
  CResourceServerCopy(const CResourceServerCopy&) = delete;
  CResourceServerCopy& operator=(const CResourceServerCopy&) = delete;

  bool Register() { return platform::ComRegisterModule(m_module) == S_OK; }
  bool Unregister() { return platform::ComRegisterModule(m_module, true) == S_OK; }
  const std::filesystem::path& module() const { return m_module; }

 private:
  std::unique_ptr<CShellTestFolder> m_folder;
  std::filesystem::path m_module;
};

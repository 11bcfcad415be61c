// A fresh folder under the test process's own runtime folder, removed again at the end of the
// test, with whole-file writes and reads. Paths go to wide text as UTF-8, never through the C
// locale.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text.h"

namespace KestraTest {

class CTestFolder {
 public:
  explicit CTestFolder(const std::string& name) {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    m_path = std::filesystem::path(base != nullptr ? base : "/tmp") / name;
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~CTestFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  CTestFolder(const CTestFolder&) = delete;
  CTestFolder& operator=(const CTestFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
  std::wstring WidePath() const { return platform::Utf8ToWide(m_path.string()); }
  std::wstring Wide(const std::string& name) const { return platform::Utf8ToWide((m_path / name).string()); }

  // Writes a file of the folder (sub-folders made as needed); returns its path as wide text.
  std::wstring WriteFile(const std::string& name, const std::string& content) const {
    Write(m_path / name, content);
    return Wide(name);
  }

  // Runs a few lines of Python that write the file given as their first argument (for files
  // too large to keep in a test) and returns that file's path; throws when Python fails.
  std::filesystem::path WriteByPython(const std::string& name, const std::string& script) const {
    const std::filesystem::path program = m_path / (name + ".py");
    const std::filesystem::path file = m_path / name;
    Write(program, script);
    const std::string command = "python3 '" + program.string() + "' '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    return file;
  }

  static void Write(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  static void Write(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<std::uint8_t> Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path m_path;
};

}  // namespace KestraTest

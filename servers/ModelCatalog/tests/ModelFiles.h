// Model files written by the tests into a fresh folder under the test process's runtime
// folder (removed again at the end of the test). Paths go to wide text as UTF-8, never
// through the C locale.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text.h"

class CModelFiles {
 public:
  explicit CModelFiles(const std::string& name) {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    m_path = std::filesystem::path(base != nullptr ? base : "/tmp") / name;
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~CModelFiles() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }

  // Writes a file (folders created as needed) and returns its path as wide text.
  std::wstring Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = m_path / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return platform::Utf8ToWide(file.string());
  }
  std::wstring Wide(const std::string& name) const {
    return platform::Utf8ToWide((m_path / name).string());
  }
  std::wstring WidePath() const { return platform::Utf8ToWide(m_path.string()); }

  // A complete model file around the given entries.
  static std::string Model(const std::string& id, const std::string& body = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Model>\n"
           "  <InfoVersion value=\"1.2\"/>\n  <Camera_Maker value=\"Maker\"/>\n"
           "  <Camera_Model value=\"Cam\"/>\n  <Camera_ModelID value=\"" + id + "\"/>\n" +
           body + "</Model>\n";
  }

 private:
  std::filesystem::path m_path;
};

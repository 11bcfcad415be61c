/*
 * Keeps named values in sections of a profile file, as text. SetPath chooses the file and has to
 * come before any write, since writes are dropped without an error while the path is empty. The
 * integer calls convert to and from text and go through the string calls, so both kinds share one
 * file format.
 */
#include "base/CConfig.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/profile.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

fs::path FilePath(const std::wstring& path) { return fs::path(platform::WideToUtf8(path)); }

}  // namespace

CConfig::~CConfig() = default;

bool CConfig::IsWritable() const { return true; }

void CConfig::SetPath(const wchar_t* path) {
  if (path == nullptr) throw std::invalid_argument("CConfig::SetPath: no path");
  const std::wstring chosen = path;
  if (IsWritable()) {
    const fs::path folder = FilePath(chosen).parent_path();
    std::error_code ec;
    if (!folder.empty()) fs::create_directories(folder, ec);
    if (!folder.empty() && !fs::is_directory(folder, ec))
      throw std::runtime_error("CConfig::SetPath: cannot create the folder " + folder.string());
  }
  // Assigned last, so a call that throws keeps the earlier path.
  m_path = chosen;
}

void CConfig::ReadString(std::wstring_view section, std::wstring_view key,
                         std::wstring_view defaultValue, std::wstring& out) const {
  out = platform::GetPrivateProfileString(section, key, defaultValue, kValueBufferChars,
                                          FilePath(m_path));
}

void CConfig::WriteString(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
  if (!IsWritable() || m_path.empty()) return;
  platform::WritePrivateProfileString(section, key, value, FilePath(m_path));
}

int CConfig::ReadInt(std::wstring_view section, std::wstring_view key, int defaultValue) const {
  std::wstring text;
  // The default travels as text, so only an absent key yields it; a stored value goes through Wtoi
  // whatever it holds.
  ReadString(section, key, std::to_wstring(defaultValue), text);
  return platform::Wtoi(text);
}

void CConfig::WriteInt(std::wstring_view section, std::wstring_view key, int value) {
  WriteString(section, key, std::to_wstring(value));
}

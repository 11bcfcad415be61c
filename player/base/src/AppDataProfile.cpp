/*
 * Looks up one key by turning the caller's relative path into a file below the configuration home
 * and reading it with the private-profile call. The integer reader goes through the string reader,
 * so both share one path handling.
 */
#include "base/AppDataProfile.h"

#include <filesystem>

#include "base/CConfig.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/xdg.h"

bool ReadAppDataProfileString(std::wstring_view relativePath, std::wstring_view section,
                              std::wstring_view key, std::wstring& out) {
  const std::filesystem::path home = platform::ConfigHome();
  if (home.empty()) return false;
  std::wstring relative(relativePath);
  for (wchar_t& c : relative)
    if (c == L'\\') c = L'/';
  // Joining a path that starts with "/" would discard home, so leading separators go first:
  // "/Halden/x.ini" becomes "Halden/x.ini".
  const std::size_t start = relative.find_first_not_of(L'/');
  relative.erase(0, start == std::wstring::npos ? relative.size() : start);
  const std::filesystem::path file = home / platform::WideToUtf8(relative);
  std::wstring value =
      platform::GetPrivateProfileString(section, key, L"", CConfig::kValueBufferChars, file);
  // With an empty default, a missing key and an empty one look the same here.
  if (value.empty()) return false;
  out = std::move(value);
  return true;
}

int ReadAppDataProfileInt(std::wstring_view relativePath, std::wstring_view section,
                          std::wstring_view key) {
  std::wstring text;
  return ReadAppDataProfileString(relativePath, section, key, text) ? platform::Wtoi(text) : 0;
}

/*
 * Converts between wide strings and filesystem paths by way of UTF-8, and joins and splits paths
 * at '/'.
 */
#include "platform/path.h"

#include "platform/text.h"

namespace platform {

std::filesystem::path FsPath(std::wstring_view path) { return std::filesystem::path(WideToUtf8(path)); }

std::wstring WidePath(const std::filesystem::path& path) { return Utf8ToWide(path.native()); }

std::wstring JoinPath(std::wstring_view first, std::wstring_view second) {
  std::wstring joined(first);
  // An empty first part adds no slash, so a relative second part stays relative.
  if (!joined.empty() && joined.back() != L'/') joined += L'/';
  joined += second;
  return joined;
}

std::wstring SplitLastName(std::wstring& path) {
  if (path.size() <= 1) return std::wstring();
  const std::size_t slash = path.rfind(L'/');
  // A name directly below the root keeps the slash: "/usr" leaves "/" and returns "usr", while
  // "/usr/lib" leaves "/usr".
  if (slash == std::wstring::npos || slash < 1) {
    std::wstring name = path.substr(1);
    path.resize(1);
    return name;
  }
  std::wstring name = path.substr(slash + 1);
  path.resize(slash);
  return name;
}

}  // namespace platform

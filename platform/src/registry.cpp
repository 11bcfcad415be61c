#include "platform/registry.h"

#include "platform/profile.h"
#include "platform/xdg.h"

namespace platform {
namespace {

wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

// The key's section name: hive name and path parts joined by single backslashes, folded to
// lower case for comparison when fold is set.
std::wstring Normalise(std::wstring_view path, bool fold) {
  std::wstring out;
  bool pendingSeparator = false;
  for (wchar_t c : path) {
    if (c == L'\\') {
      pendingSeparator = !out.empty();
      continue;
    }
    if (pendingSeparator) out += L'\\';
    pendingSeparator = false;
    out += fold ? FoldAscii(c) : c;
  }
  return out;
}

std::wstring SectionOf(RegistryHive hive, std::wstring_view keyPath) {
  std::wstring section = hive == RegistryHive::CurrentUser ? L"HKEY_CURRENT_USER" : L"HKEY_LOCAL_MACHINE";
  const std::wstring rest = Normalise(keyPath, false);
  if (!rest.empty()) section += L"\\" + rest;
  return section;
}

}  // namespace

std::filesystem::path RegistryFilePath() { return ConfigHome() / "Kestra" / "registry.ini"; }

bool RegistryKeyExists(RegistryHive hive, std::wstring_view keyPath) {
  const std::wstring wanted = Normalise(SectionOf(hive, keyPath), true);
  for (const std::wstring& name : ReadProfileSectionNames(RegistryFilePath())) {
    const std::wstring section = Normalise(name, true);
    if (section == wanted) return true;
    if (section.size() > wanted.size() && section.compare(0, wanted.size(), wanted) == 0 &&
        section[wanted.size()] == L'\\')
      return true;
  }
  return false;
}

std::optional<std::wstring> RegistryReadString(RegistryHive hive, std::wstring_view keyPath,
                                               std::wstring_view valueName) {
  const std::filesystem::path file = RegistryFilePath();
  const std::wstring wanted = Normalise(SectionOf(hive, keyPath), true);
  // The section as the file spells it (doubled or surrounding backslashes do not count).
  for (const std::wstring& name : ReadProfileSectionNames(file))
    if (Normalise(name, true) == wanted) return ReadProfileValue(file, name, valueName);
  return std::nullopt;
}

}  // namespace platform

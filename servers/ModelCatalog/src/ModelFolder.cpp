/*
 * Path helpers that derive the model folder from a module's path and list its files in a
 * repeatable order, with '/' as the only separator.
 */
#include "ModelCatalog/ModelFolder.h"

#include <algorithm>

#include "ModelCatalog/ModelXmlReader.h"
#include "platform/text.h"

namespace ModelCatalog {

std::wstring FolderOfFile(const std::wstring& modulePath) {
  const std::size_t slash = modulePath.find_last_of(L'/');
  if (slash == std::wstring::npos) return {};
  // Cutting at the slash would turn the root folder into an empty path.
  if (slash == 0) return L"/";
  return modulePath.substr(0, slash);
}

std::wstring ModelFolderOf(const std::wstring& libraryFolder) {
  std::wstring folder = libraryFolder;
  if (folder.empty() || folder.back() != L'/') folder += L'/';
  return folder + L"model/";
}

std::vector<std::wstring> ListFolderSorted(const std::wstring& folder) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::u16string, std::wstring>> names;
  std::error_code ec;
  const fs::path path(platform::WideToUtf8(folder));
  if (!fs::is_directory(path, ec)) return {};
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    const std::wstring name = platform::Utf8ToWide(it->path().filename().string());
    names.emplace_back(platform::WideToUtf16(name), name);
  }
  // Sorts by UTF-16 units, not code points: U+1F600 starts with D83D and so comes before U+FF21.
  std::sort(names.begin(), names.end());
  std::vector<std::wstring> sorted;
  sorted.reserve(names.size());
  for (auto& [key, name] : names) sorted.push_back(std::move(name));
  return sorted;
}

std::wstring LowerExtension(const std::wstring& name) {
  const std::size_t dot = name.find_last_of(L'.');
  // "model" and "model." both have no extension; "A.XML" gives "xml".
  if (dot == std::wstring::npos || dot + 1 == name.size()) return {};
  return LowerCaseName(name.substr(dot + 1));
}

}  // namespace ModelCatalog

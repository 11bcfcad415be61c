#include "platform/path.h"

#include "platform/text.h"

namespace platform {

std::filesystem::path FsPath(std::wstring_view path) { return std::filesystem::path(WideToUtf8(path)); }

std::wstring WidePath(const std::filesystem::path& path) { return Utf8ToWide(path.native()); }

}  // namespace platform

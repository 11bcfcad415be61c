// File-system paths from the wide texts that paths are in code, and back (UTF-8 on disk).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::filesystem::path FsPath(std::wstring_view path);
std::wstring WidePath(const std::filesystem::path& path);

}  // namespace platform

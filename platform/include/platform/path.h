// File-system paths from the wide texts that paths are in code, and back (UTF-8 on disk).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::filesystem::path FsPath(std::wstring_view path);
std::wstring WidePath(const std::filesystem::path& path);

// Joins two path texts with one "/" between them, unless the first is empty or already ends
// in "/" (then none is added).
std::wstring JoinPath(std::wstring_view first, std::wstring_view second);

// Removes the last name from the path and returns it, walking a tree up one level per call.
// The leading character (the root "/") always stays with the path: "/rec" gives "rec" and
// leaves "/"; a path of one character or none gives "" and stays; a path ending in "/" gives
// "" and loses that final "/".
std::wstring SplitLastName(std::wstring& path);

}  // namespace platform

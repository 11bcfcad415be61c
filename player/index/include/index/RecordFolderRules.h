// How the index reads a recording tree: the trigger-event folder names, the folder layout and
// camera folder of a record file, and dates read from folder names. Paths are "/"-separated.
#pragma once

#include <cstdint>
#include <string>

namespace recordfolder {

// True when one of "/TriggerEvent/", "/トリガーイベント/" or "/アラートイベント/" occurs in the
// path at a position other than its very first character.
bool IsTriggerEventPath(const std::wstring& path);

// FolderLayout of a record file's full path: 4 when its name is no record-file name or it lies
// in no date tree.
std::int32_t FolderLayoutOf(const std::wstring& filePath);

// The camera folder of a record file for its layout: two levels above the leaf folder for
// layout 1, three for 2 and 3; empty for any other layout.
std::wstring CameraFolderOf(const std::wstring& filePath, std::int32_t layout);

// The date text of a year folder name (its first 4 characters) and a month-day folder name
// (its characters 0-1 and 3-4); empty when a name is too short.
std::wstring DateOfFolderNames(const std::wstring& yearFolder, const std::wstring& monthDayFolder);

// A date text is valid when it has 8 characters and, followed by "000000", is a valid stamp.
bool IsValidDateText(const std::wstring& date);

// The last name of a path (the path itself is left as it is).
std::wstring LastName(std::wstring path);
// The path n levels up.
std::wstring Up(std::wstring path, int levels);

}  // namespace recordfolder

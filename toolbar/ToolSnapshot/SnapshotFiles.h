// Where a snapshot goes: the camera name made fit for a folder name, the folder and file
// names from the UI texts 105190 and 106051 (or built-in forms of the same shape when a text
// does not fit its arguments), the first free file name, and the JPEG written so that no
// partial file is ever left under a snapshot's name.
#pragma once

#include "platform/image.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace snapshot {

// Characters a file name cannot hold become their full-width forms; a name that ends in a
// space or "." gets "_" appended.
std::wstring FolderNameOfCamera(std::wstring_view cameraName);

// 105190 with (root, name, year, month, day): the day's folder.
std::wstring DayFolder(std::wstring_view packText, std::wstring_view root, std::wstring_view name, int year,
                       int month, int day);
// 106051 with (hour, minute, second, hundredths): the file name without ".jpg".
std::wstring TimeFileName(std::wstring_view packText, int hour, int minute, int second, int hundredths);

// "<folder>/<name>.jpg", or "<folder>/<name>_<n>.jpg" for the first n from 2 at which nothing
// exists (a link counts as taken).
std::filesystem::path FreeSnapshotPath(const std::filesystem::path& folder, const std::wstring& name);

// Encodes the picture as JPEG (the encoder's default quality) into a temporary beside path and
// renames it onto path; false, with nothing left, when any step fails.
bool WriteJpeg(const platform::CImage& picture, const std::filesystem::path& path);

}  // namespace snapshot

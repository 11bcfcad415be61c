// Single keys of a settings file below the application-data folder, read without defaults
// (the player data model reads its worker counts from KesClient.ini this way).
#pragma once

#include <string>
#include <string_view>

// relativePath names the file below the application-data folder ("/Halden/KestraView2/
// KesClient.ini"; "\" separators are taken as "/"). True, with out replaced, when the key holds
// a non-empty value (at most 511 characters); false, out unchanged, otherwise.
bool ReadAppDataProfileString(std::wstring_view relativePath, std::wstring_view section,
                              std::wstring_view key, std::wstring& out);

// The value converted like _wtoi; 0 when the file, section or key is missing or empty.
int ReadAppDataProfileInt(std::wstring_view relativePath, std::wstring_view section,
                          std::wstring_view key);

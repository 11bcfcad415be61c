// Read-only registry values. The file $XDG_CONFIG_HOME/Kestra/registry.ini holds one section
// per key, named by the hive's full name and the key path joined with backslashes, and one
// "name=text" line per value (private-profile rules, platform/profile.h):
//
//   [HKEY_CURRENT_USER\Software\Kestra]
//   useProxy=off
//   ProxyServerList=proxy1:8080;proxy2:8080
//
// Key paths and value names compare without regard to ASCII case; surrounding and doubled
// backslashes of a path do not count. Values are texts; the type of a value is not kept.
// Nothing here creates or changes a key: what the file lacks reads as absent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class RegistryHive { CurrentUser, LocalMachine };

std::filesystem::path RegistryFilePath();

// True when the key has a section of its own or a sub-key that has one.
bool RegistryKeyExists(RegistryHive hive, std::wstring_view keyPath);
// The value's text ("" for a value present and empty); nothing when the key or value is absent.
std::optional<std::wstring> RegistryReadString(RegistryHive hive, std::wstring_view keyPath,
                                               std::wstring_view valueName);

}  // namespace platform

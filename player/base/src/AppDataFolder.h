// Where the player's settings files live below the application-data folder.
#pragma once

#include <filesystem>

namespace shell {

// "Halden/KestraView2" under the application-data folder; empty when there is none.
std::filesystem::path KestraViewFolder();

inline constexpr const char* kClientIniName = "KesClient.ini";
inline constexpr const char* kConfigFolderName = "config";

}  // namespace shell

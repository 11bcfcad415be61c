// The user's base folders: $XDG_CONFIG_HOME (default ~/.config), which also serves as the
// application-data folder of the settings files, and $XDG_DATA_HOME (default
// ~/.local/share). A variable that is unset, empty or not an absolute path counts as unset;
// the home folder is $HOME, else the user's entry in the password database.
#pragma once

#include <filesystem>

namespace platform {

std::filesystem::path ConfigHome();
std::filesystem::path DataHome();

}  // namespace platform

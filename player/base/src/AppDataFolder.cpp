/*
 * Composes a path only: the folder may not exist, and callers must test for an empty result.
 */
#include "AppDataFolder.h"

#include "platform/xdg.h"

namespace shell {

std::filesystem::path KestraViewFolder() {
  const std::filesystem::path home = platform::ConfigHome();
  if (home.empty()) return {};
  return home / "Halden" / "KestraView2";
}

}  // namespace shell

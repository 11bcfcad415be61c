/*
 * Finds the per-user configuration and data folders. An absolute path in the XDG variable wins; an
 * unset, empty or relative one falls back to a folder below the home directory, taken from HOME,
 * then the user's password entry, then "/".
 */
#include "platform/xdg.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> AbsoluteFromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

fs::path Home() {
  if (auto home = AbsoluteFromEnv("HOME")) return *home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit. The entry's strings live in this buffer, so
  // pw_dir is copied into the returned path before the buffer goes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return "/";
}

}  // namespace

fs::path ConfigHome() {
  if (auto dir = AbsoluteFromEnv("XDG_CONFIG_HOME")) return *dir;
  return Home() / ".config";
}

fs::path DataHome() {
  if (auto dir = AbsoluteFromEnv("XDG_DATA_HOME")) return *dir;
  return Home() / ".local" / "share";
}

}  // namespace platform

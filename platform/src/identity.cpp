/*
 * Builds "user@host" for the effective user, with the numeric id when no account name is found and
 * "localhost" when the host name is unavailable.
 */
#include "platform/identity.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::string UserAtHost() {
  std::string user;
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    user = found->pw_name;
  if (user.empty()) user = std::to_string(::geteuid());
  // One byte is held back from gethostname so that a truncated name still ends in zero.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == 0) return user + "@localhost";
  return user + "@" + host;
}

}  // namespace platform

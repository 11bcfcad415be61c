// Who and where this process runs: "user@host" from the password database (the numeric id
// when the user has no entry) and the host name.
#pragma once

#include <string>

namespace platform {

std::string UserAtHost();

}  // namespace platform

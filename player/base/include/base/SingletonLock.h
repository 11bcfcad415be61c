// The one lock under which the player's process-wide singletons (the UI text binder and the
// display settings) are created. Each module that links the shell has its own.
#pragma once

#include <mutex>

namespace shell {

std::recursive_mutex& SingletonLock();

}  // namespace shell

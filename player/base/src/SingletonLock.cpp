/*
 * Hands out one process-wide recursive mutex, built on first use, for creating singletons.
 */
#include "base/SingletonLock.h"

namespace shell {

std::recursive_mutex& SingletonLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace shell

#include "windows/PlayerImages.h"

#include <QtGlobal>

#include <mutex>

// Outside every namespace, as Q_INIT_RESOURCE requires.
void RegisterPlayerImages() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(player_images); });
}

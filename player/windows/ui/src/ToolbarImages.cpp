#include "PlayerWindowsUi/ToolbarImages.h"

#include <QString>

#include <mutex>

// Outside every namespace, as Q_INIT_RESOURCE requires; nothing else would pull the resource
// object out of the static library.
static void RegisterToolbarImages() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(toolbar_images); });
}

namespace PlayerWindowsUi {

QImage LoadToolbarImage(int id) {
  RegisterToolbarImages();
  return QImage(QStringLiteral(":/TOOLBARMORE/%1.png").arg(id));
}

}  // namespace PlayerWindowsUi

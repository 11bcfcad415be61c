#include "widgets/ProgramResources.h"

#include <mutex>

// Outside every namespace, as Q_INIT_RESOURCE requires.
static void RegisterShellImages() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(shell_images); });
}

namespace shell {

QImage LoadProgramImage(const QString& type, int id) {
  RegisterShellImages();
  return QImage(QStringLiteral(":/%1/%2.png").arg(type).arg(id));
}

}  // namespace shell

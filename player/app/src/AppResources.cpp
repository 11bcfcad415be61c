/*
 * Loads images from the Qt resource file by type and id, so that "ICON" and 116 become
 * :/ICON/116.png; the file is registered once, before the first image is read.
 */
#include "app/AppResources.h"

#include <mutex>

// Outside every namespace, as Q_INIT_RESOURCE requires.
static void RegisterAppImages() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(app_images); });
}

namespace app {

QString ProgramName() { return QStringLiteral("KestraPlayer"); }

QIcon ProgramIcon() {
  const QImage image = LoadAppImage(QStringLiteral("ICON"), kIdProgram);
  return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QImage LoadAppImage(const QString& type, int id) {
  RegisterAppImages();
  return QImage(QStringLiteral(":/%1/%2.png").arg(type).arg(id));
}

}  // namespace app

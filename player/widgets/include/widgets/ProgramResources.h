// The program's own images (the "PNG" and "TRACKBAR" resources of the player), kept in the
// shell library's Qt resource file as ":/<type>/<id>.png".
#pragma once

#include <QImage>
#include <QString>

namespace shell {

// A null image when there is no such resource.
QImage LoadProgramImage(const QString& type, int id);

}  // namespace shell

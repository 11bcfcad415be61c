// The camera tool bar's own images (the player's "TOOLBARMORE" resources), kept in the windows
// library's Qt resource file as ":/TOOLBARMORE/<id>.png".
#pragma once

#include <QImage>

namespace PlayerWindowsUi {

// A null image when there is no such resource.
QImage LoadToolbarImage(int id);

}  // namespace PlayerWindowsUi

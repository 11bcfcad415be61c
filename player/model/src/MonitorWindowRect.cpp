// The one place that reads a monitor window: QWidget's inline size accessors only, so the
// model uses no widget code and links QtGui alone.
#include "model/PlacardPainter.h"

#include <QWidget>

namespace placard {

QRect WindowClientRect(QWidget* window) { return window != nullptr ? window->rect() : QRect(); }

}  // namespace placard

// Stretching of the monitor view's back buffer (24-bit BGR, bottom-up) onto a device
// rectangle, of which only the visible part is made.
#pragma once

#include "platform/image.h"

#include <QImage>
#include <QRect>
#include <QRectF>

#include <vector>

namespace monitorstretch {

// Nearest pixel, straight from the back buffer into a 32-bit picture of visible's size
// (visible lies within target): device pixel x takes source column (x - target.left) * W /
// target.width, rounded down, and rows alike. out and columns are reused when their sizes fit.
void SampleNearest(const platform::CImage& source, const QRectF& target, const QRect& visible, QImage& out,
                   std::vector<int>& columns);

// The back buffer as a top-down 24-bit picture (one copy).
QImage ToQImage(const platform::CImage& source);

}  // namespace monitorstretch

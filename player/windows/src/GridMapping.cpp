/*
 * Builds a mapping from a logical grid to device pixels and applies it in both directions.
 * ToDevice rounds to whole pixels, while ToLogical keeps the fraction.
 */
#include "GridMapping.h"

#include <algorithm>
#include <cmath>

namespace gridmapping {

QPoint CGridMapping::ToDevice(int x, int y) const {
  return QPoint(int(std::lround(originX + x * scaleX)), int(std::lround(originY + y * scaleY)));
}

QPointF CGridMapping::ToLogical(double x, double y) const {
  return QPointF((x - originX) / scaleX, (y - originY) / scaleY);
}

CGridMapping Make(int logicalWidth, int logicalHeight, QSize client, bool isotropic) {
  CGridMapping mapping;
  // The mapping goes back with valid false and scales of 1, so ToLogical has no zero divisor.
  if (logicalWidth <= 0 || logicalHeight <= 0 || client.width() <= 0 || client.height() <= 0) return mapping;
  mapping.valid = true;
  mapping.scaleX = double(client.width()) / logicalWidth;
  mapping.scaleY = double(client.height()) / logicalHeight;
  if (!isotropic) return mapping;
  // A 2 x 2 grid in 600 x 300 has scales 300 and 150; 150 is used, and originX becomes 150.
  const double scale = std::min(mapping.scaleX, mapping.scaleY);
  mapping.scaleX = mapping.scaleY = scale;
  // Centred along the direction with room to spare.
  if (double(logicalWidth) / logicalHeight < double(client.width()) / client.height())
    mapping.originX = std::trunc((client.width() - logicalWidth * scale) / 2);
  else
    mapping.originY = std::trunc((client.height() - logicalHeight * scale) / 2);
  return mapping;
}

}  // namespace gridmapping

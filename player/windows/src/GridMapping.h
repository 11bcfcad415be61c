// The mapping of the monitor area's logical grid onto its window: independent scales, or one
// scale (the smaller) with the grid centred along the other direction.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace gridmapping {

struct CGridMapping {
  bool valid = false;  // false for a logical size of 0 or less: nothing maps
  double scaleX = 1, scaleY = 1;
  double originX = 0, originY = 0;  // device position of logical (0, 0)

  QPoint ToDevice(int x, int y) const;
  QPointF ToLogical(double x, double y) const;
};

CGridMapping Make(int logicalWidth, int logicalHeight, QSize client, bool isotropic);

}  // namespace gridmapping

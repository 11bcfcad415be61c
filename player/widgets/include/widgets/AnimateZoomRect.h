// The zoom animation of the grid window: ten outlines between two rectangles, each drawn in
// inverted colours and erased again, so that the screen is left as it was.
#pragma once

#include <QRect>
#include <QWidget>

#include <vector>

// Rectangles in the window's coordinates (the screen's when window is null). Step i of 0 to 9
// is at i / 10 between from and to (each coordinate truncated); the end rectangle itself is
// never drawn. Each outline is 2 pixels wide and stays pauseMs. drawn, when given, receives the
// ten rectangles in order.
void AnimateZoomRect(const QRect& from, const QRect& to, int pauseMs, QWidget* window,
                     std::vector<QRect>* drawn = nullptr);

/*
 * Relates a picture of m_imageWidth by m_imageHeight pixels to the window that shows it. Attach
 * takes the window from m_monitor, and the scaling methods read its current size at each call.
 * PrepareDC and RestoreDC bracket a paint, carrying the painter's earlier state in the m_saved
 * fields.
 */
#include "windows/CViewPort.h"

#include <QPainter>
#include <QWidget>

#include <cmath>

CViewPort::CViewPort() {
  m_imageWidth = 9999;
  m_imageHeight = 9999;
}

void CViewPort::Attach() { m_window = m_monitor != nullptr ? m_monitor->GetWindow() : nullptr; }

void CViewPort::PrepareDC(QPainter* painter) {
  const QRect window = painter->window(), viewport = painter->viewport();
  m_savedWindow[0] = window.x();
  m_savedWindow[1] = window.y();
  m_savedWindow[2] = window.width();
  m_savedWindow[3] = window.height();
  m_savedViewport[0] = viewport.x();
  m_savedViewport[1] = viewport.y();
  m_savedViewport[2] = viewport.width();
  m_savedViewport[3] = viewport.height();
  m_savedViewTransform = painter->viewTransformEnabled();
  m_saved = true;
  // The state is already saved here, so RestoreDC works even when the mapping was left alone.
  if (m_window == nullptr || m_imageWidth <= 0 || m_imageHeight <= 0) return;
  // Independent scales: the picture covers the whole client area.
  painter->setWindow(0, 0, m_imageWidth, m_imageHeight);
  painter->setViewport(0, 0, m_window->width(), m_window->height());
}

void CViewPort::RestoreDC(QPainter* painter) {
  if (!m_saved) return;
  painter->setWindow(m_savedWindow[0], m_savedWindow[1], m_savedWindow[2], m_savedWindow[3]);
  painter->setViewport(m_savedViewport[0], m_savedViewport[1], m_savedViewport[2], m_savedViewport[3]);
  // Comes last because setWindow and setViewport both switch the view transformation on.
  painter->setViewTransformEnabled(m_savedViewTransform);
  m_saved = false;
}

platform::SIZE* CViewPort::CalcViewSize(platform::SIZE* out, int width, int height, bool fit) {
  const int w = m_imageWidth, h = m_imageHeight;
  if (w <= 0 || h <= 0 || width <= 0 || height <= 0) {  // nothing to keep the ratio of
    out->cx = width;
    out->cy = height;
    return out;
  }
  // Without fit, a picture smaller in both directions is not enlarged.
  if (w < width && h < height && !fit) {
    out->cx = w;
    out->cy = h;
    return out;
  }
  // The relatively wider picture fills the width, the other the height: 800 x 400 in 400 x 276 has
  // ratio 2 against about 1.45, giving 400 x 200.
  const double a = double(w) / double(h);
  if (a >= double(width) / double(height)) {
    out->cx = width;
    out->cy = int(std::trunc(width / a));
  } else {
    out->cx = int(std::trunc(a * height));
    out->cy = height;
  }
  return out;
}

double CViewPort::GetScale() {
  if (m_imageWidth <= 0 || m_imageHeight <= 0 || m_window == nullptr) return 1.0;
  const double byHeight = double(m_window->height()) / m_imageHeight;
  const double byWidth = double(m_window->width()) / m_imageWidth;
  return byHeight < byWidth ? byHeight : byWidth;
}

platform::POINT* CViewPort::DeviceToImage(platform::POINT* out, int x, int y) {
  out->x = x;
  out->y = y;
  if (m_imageWidth <= 0 || m_imageHeight <= 0) return out;
  // One scale serves both axes: an 800 x 400 picture in a 400 x 300 window has scale 0.5 and
  // extents 400 x 200, so (100, 50) becomes (200, 100). Without a window the scale is 1 and the
  // point stays as it is.
  const double s = GetScale();
  const double extentX = std::trunc(s * m_imageWidth), extentY = std::trunc(s * m_imageHeight);
  if (extentX <= 0 || extentY <= 0) return out;  // no client area to map from
  out->x = int(std::lround(double(x) * m_imageWidth / extentX));
  out->y = int(std::lround(double(y) * m_imageHeight / extentY));
  return out;
}

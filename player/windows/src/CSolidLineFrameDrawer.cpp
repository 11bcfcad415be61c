#include "windows/CSolidLineFrameDrawer.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

void CSolidLineFrameDrawer::Draw(QWidget* window, QPainter* dc) const {
  if (window == nullptr || dc == nullptr || m_width <= 0) return;
  dc->save();
  QPen pen(QColor(int(m_colour & 0xFF), int((m_colour >> 8) & 0xFF), int((m_colour >> 16) & 0xFF)));
  pen.setWidth(m_width);
  pen.setJoinStyle(Qt::MiterJoin);
  dc->setPen(pen);
  dc->setBrush(Qt::NoBrush);
  // The pen runs inside the client rectangle, as an outline of it drawn by a GDI pen would.
  const double half = m_width / 2.0;
  dc->drawRect(QRectF(half, half, window->width() - m_width, window->height() - m_width));
  dc->restore();
}

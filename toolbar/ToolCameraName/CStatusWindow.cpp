#include "CStatusWindow.h"

#include <QPainter>

CStatusWindow::CStatusWindow(QWidget* parent) : QWidget(parent) {
  // Opaque: its repaints never reach the item behind it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

void CStatusWindow::SetFillColor(platform::COLORREF colour) { m_fill = colour; }

void CStatusWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);  // the thin border
  painter.fillRect(rect().adjusted(1, 1, -1, -1), QColor(int(m_fill & 0xFF), int((m_fill >> 8) & 0xFF), int((m_fill >> 16) & 0xFF)));
}

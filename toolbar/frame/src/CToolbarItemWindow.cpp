/*
 * Gives item windows their two size forms and paints them in layers. A placement of 1 reaches
 * SetWide through PlaceItemWindow and swaps the minimum and maximum size together. paintEvent
 * fills the background, then hands the same painter to the virtual PaintItem, where the button
 * window adds its caption when wide.
 */
#include "ToolbarFrame/CToolbarItemWindow.h"

#include "ToolbarFrame/ItemModule.h"
#include "widgets/CGdiplusBtn.h"

#include <QPainter>

#include <cmath>

namespace ToolbarFrame {

int FontPixels(int points, const QWidget* window) {
  // The product is taken in double and rounded once at the end: 11 points at 96 dpi give 14.67, so
  // 15 pixels.
  return int(std::lround(double(points) * window->logicalDpiY() / 72.0));
}

CToolbarItemWindow::CToolbarItemWindow(QWidget* parent, QSize compactMinimum, QSize compactMaximum)
    : QWidget(parent), m_compactMinimum(compactMinimum), m_compactMaximum(compactMaximum) {
  // Qt then skips clearing the background, so paintEvent has to cover the whole rectangle on each
  // paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Must precede resize(), which reads the minimum size set here.
  SetWide(false);
  resize(minimumSize());
}

void CToolbarItemWindow::SetWide(bool wide) {
  m_wide = wide;
  setMinimumSize(wide ? kWideSize : m_compactMinimum);
  setMaximumSize(wide ? kWideSize : m_compactMaximum);
}

int PlaceItemWindow(CToolbarItemWindow* window, int placement) {
  const bool wide = placement == 1;
  if (window != nullptr) window->SetWide(wide);
  return wide ? 1 : 0;
}

void CToolbarItemWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kItemBackground);
  PaintItem(painter);
}

void CToolbarItemWindow::PaintItem(QPainter&) {}

CButtonItemWindow::CButtonItemWindow(QWidget* parent, const QString& module, const QString& caption)
    : CToolbarItemWindow(parent), m_button(new CGdiplusBtn(CGdiplusBtn::BMPBTN_AUTOSIZE, this)), m_caption(caption) {
  m_button->setObjectName(QString::number(kButtonId));
  m_button->move(2, 2);
  m_button->SetImages(ItemImage(module, QStringLiteral("PNG"), 101), ItemImage(module, QStringLiteral("PNG"), 102),
                      ItemImage(module, QStringLiteral("PNG"), 104), ItemImage(module, QStringLiteral("PNG"), 103));
  m_button->SetBitmapButtonExtendedStyle(CGdiplusBtn::BMPBTN_AUTOSIZE | CGdiplusBtn::BMPBTN_HOVER);
  m_button->SetToolTipText(caption);
  m_button->show();
  // The handler is looked up at click time, so OnClicked may be called after construction or not
  // at all.
  QObject::connect(m_button, &QAbstractButton::clicked, this, [this] {
    if (m_clicked) m_clicked();
  });
  m_font = QFont(ItemText(105080).left(31));
  m_font.setPixelSize(FontPixels(11, this));
  m_font.setWeight(QFont::Normal);
}

void CButtonItemWindow::PaintItem(QPainter& painter) {
  if (!IsWide()) return;
  painter.setFont(m_font);
  painter.setPen(m_button->PaintState() == CGdiplusBtn::kDisabled ? kDisabledCaption : QColor(Qt::white));
  // The button ends at x = 26 (2 + 24), so text starting at 30 clears it.
  painter.drawText(rect().translated(30, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_caption);
}

}  // namespace ToolbarFrame

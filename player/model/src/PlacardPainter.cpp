/*
 * Covers a monitor's client area with black, with or without a centred white message. PaintMessage
 * gets the area from ClientRect, composes the picture off screen and draws it in one step, so the
 * target never shows a half-finished one. A null painter or an empty area ends the call with
 * nothing drawn.
 */
#include "model/PlacardPainter.h"

#include "ToolbarAbi/MonitorInterfaces.h"
#include "base/CResourceText.h"

#include <QFontDatabase>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>

namespace placard {

// The tighter side decides: 640 by 480 gives min(21, 24), so 21 points. A width below 30 or a
// height below 20 gives 0, at which PaintMessage leaves the text out.
int PointSize(int width, int height) { return std::max(0, std::min(width / 30, height / 20)); }

QFont Font(int width, int height) {
  const QString family = QString::fromStdWString(CResourceText::GetInstance()->LoadText(kFontFamilyText));
  QFont font;
  // An empty name or a family that is not installed falls back to the generic sans serif.
  if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
    font.setFamily(family);
  } else {
    font.setFamily(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
  }
  font.setStyle(QFont::StyleNormal);
  font.setWeight(QFont::Normal);
  font.setHintingPreference(QFont::PreferNoHinting);
  const int points = PointSize(width, height);
  // QFont accepts only sizes above zero, so at 0 the default size stays.
  if (points > 0) font.setPointSizeF(points);
  return font;
}

QRect ClientRect(QPainter* dc, IExternalMonitor* monitor) {
  if (monitor != nullptr) {
    // The window's own rectangle comes first; the paint device's size serves only without a
    // monitor or window.
    if (QWidget* window = monitor->GetWindow()) return WindowClientRect(window);
  }
  if (dc != nullptr && dc->device() != nullptr) return QRect(0, 0, dc->device()->width(), dc->device()->height());
  return {};
}

void PaintMessage(QPainter* dc, IExternalMonitor* monitor, const std::wstring& text) {
  if (dc == nullptr) return;
  const QRect r = ClientRect(dc, monitor);
  if (r.isEmpty()) return;
  QImage image(r.size(), QImage::Format_RGB32);
  if (image.isNull()) return;
  // The off-screen picture takes the target's resolution, so points become the same pixels.
  if (QPaintDevice* device = dc->device()) {
    // Dots per inch become dots per metre, an inch being 0.0254 m: 96 gives 3780.
    image.setDotsPerMeterX(int(std::lround(device->logicalDpiX() / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(device->logicalDpiY() / 0.0254)));
  }
  image.fill(Qt::black);
  if (!text.empty() && PointSize(r.width(), r.height()) > 0) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(Font(r.width(), r.height()));
    painter.setPen(QColor(255, 255, 255, 255));
    // The centre point of the rectangle (integer halves), in the picture's coordinates.
    const int x = r.width() / 2;
    const int y = r.height() / 2;
    // The rectangle has no size, so AlignCenter centres the text on the point itself, and
    // TextDontClip lets it extend beyond.
    painter.drawText(QRectF(x, y, 0, 0), Qt::AlignCenter | Qt::TextDontClip, QString::fromStdWString(text));
  }
  dc->drawImage(r.topLeft(), image);
}

void PaintBlack(QPainter* dc, IExternalMonitor* monitor) {
  if (dc == nullptr) return;
  const QRect r = ClientRect(dc, monitor);
  if (!r.isEmpty()) dc->fillRect(r, Qt::black);
}

void DestroyBitmap(platform::CImage* image) {
  if (image != nullptr && !image->IsNull()) image->Destroy();
}

}  // namespace placard

// Painting of placards, the monitor pictures of items and drawers that have none: the
// monitor's client rectangle in black with a white UI text centred on it, in the font family
// named by UI text 105080 at min(width / 30, height / 20) points.
#pragma once

#include "platform/image.h"

#include <QFont>
#include <QRect>

#include <string>

class IExternalMonitor;
class QPainter;
class QWidget;

namespace placard {

inline constexpr int kFontFamilyText = 105080;

// The font size in points for a client rectangle (integer divisions; 0 below 30 or 20 pixels).
int PointSize(int width, int height);

// The placard font for a client rectangle: the family of UI text 105080, or the generic
// sans-serif family when no font of that family is installed; regular, no hinting, so glyphs
// keep their outline positions. A size of 0 leaves Qt's default size (the text is not drawn).
QFont Font(int width, int height);

// The client rectangle of the monitor's window, in the window's coordinates; when there is no
// monitor or window, the painter's device.
QRect ClientRect(QPainter* dc, IExternalMonitor* monitor);
QRect WindowClientRect(QWidget* window);

// The message placard: painted off-screen on the client rectangle (black, then the text in
// opaque white, anti-aliased, centred on the rectangle's centre point) and copied to dc at
// the end. An empty text or a 0-point size paints black only.
void PaintMessage(QPainter* dc, IExternalMonitor* monitor, const std::wstring& text);

// Black over the client rectangle, straight on dc.
void PaintBlack(QPainter* dc, IExternalMonitor* monitor);

// Leaves the back buffer without a bitmap (the empty image); an empty image stays as it is.
void DestroyBitmap(platform::CImage* image);

}  // namespace placard

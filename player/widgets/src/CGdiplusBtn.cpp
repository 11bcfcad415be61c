/*
 * Keeps one image and one caption colour per state and paints the pair that PaintState picks from
 * the pressed flag, the mouse or focus, and the enabled flag. The setters only store values and
 * ask for a repaint, except that SetImages may also resize the window and SetShapeRegion sets its
 * mask. SetShapeRegion reads the normal image as it is at that moment, so images must be loaded,
 * and rotated if need be, before it is called. The toggle reuses all this and flips the pressed
 * flag on a completed click.
 */
#include "widgets/CGdiplusBtn.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QTransform>

#include "base/CResourceText.h"
#include "widgets/ProgramResources.h"

namespace {

// A region that lies outside the window: Qt takes an empty mask for "no mask", while an
// empty window region shows nothing.
const QRegion kNothingVisible(-1, -1, 1, 1);

}  // namespace

CGdiplusBtn::CGdiplusBtn(unsigned extendedStyle, QWidget* parent)
    : QAbstractButton(parent), m_extendedStyle(extendedStyle) {
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
}

CGdiplusBtn::~CGdiplusBtn() = default;

// Changing the style does not resize the window; the auto-size flag is read at the next SetImages.
void CGdiplusBtn::SetBitmapButtonExtendedStyle(unsigned style) {
  m_extendedStyle = style;
  update();
}

void CGdiplusBtn::SetImages(const QImage& normal, const QImage& pushed, const QImage& hover,
                            const QImage& disabled) {
  const QImage* given[] = {&normal, &pushed, &hover, &disabled};
  // The 32-bit format matters beyond painting: SetShapeRegion reads the rows of the normal image
  // as QRgb values.
  for (int i = 0; i < 4; ++i)
    if (!given[i]->isNull()) m_images[i] = given[i]->convertToFormat(QImage::Format_ARGB32);
  // Tests the stored image, not the argument, so a null normal image still leads to a resize to
  // the one kept from before.
  if ((m_extendedStyle & BMPBTN_AUTOSIZE) != 0 && !m_images[kNormal].isNull())
    resize(m_images[kNormal].size());
  update();
}

void CGdiplusBtn::SetImages(const QString& type, int normal, int pushed, int hover, int disabled) {
  SetImages(shell::LoadProgramImage(type, normal), shell::LoadProgramImage(type, pushed),
            shell::LoadProgramImage(type, hover), shell::LoadProgramImage(type, disabled));
}

void CGdiplusBtn::SetImagesFromPack(int normal, int pushed, int hover, int disabled) {
  CResourceText* text = CResourceText::GetInstance();
  QImage images[4];
  const int ids[] = {normal, pushed, hover, disabled};
  for (int i = 0; i < 4; ++i) text->LoadBitmap(images[i], ids[i]);
  SetImages(images[0], images[1], images[2], images[3]);
}

// Builds the region row by row from runs of non-key pixels, one rectangle a run. In a row of 6
// pixels with the key colour at 0, 1 and 5, the run starts at 2 and adds a rectangle 3 wide.
void CGdiplusBtn::SetShapeRegion(QRgb key, const QColor& background) {
  m_background = background;
  QRegion region;
  const QImage& image = m_images[kNormal];
  // The top byte is alpha; dropping it here and in each pixel compares red, green and blue only.
  const QRgb keyColour = key & 0xFFFFFF;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width();) {
      if ((row[x] & 0xFFFFFF) == keyColour) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < image.width() && (row[x] & 0xFFFFFF) != keyColour) ++x;
      region += QRect(start, y, x - start, 1);
    }
  }
  m_region = region;
  setMask(region.isEmpty() ? kNothingVisible : region);
  update();
}

void CGdiplusBtn::SetCaption(const QString& text, const QString& family, double size, double x,
                             double y, int style) {
  m_caption = text;
  QFont font(family);
  // Qt accepts only point sizes above zero, so 0 or less becomes 1.
  font.setPointSizeF(size > 0 ? size : 1);
  font.setBold((style & 1) != 0);
  font.setItalic((style & 2) != 0);
  font.setUnderline((style & 4) != 0);
  font.setStrikeOut((style & 8) != 0);
  m_font = font;
  m_origin = QPointF(x, y);
  // Fills in only the missing colours, so those given earlier by SetCaptionColors survive a new
  // caption.
  for (auto& colour : m_captionColors)
    if (!colour) colour = QColor(0, 0, 0);
  update();
}

void CGdiplusBtn::SetCaptionFromSpec(const QString& text, const QString& family, const QString& layout) {
  const QStringList parts = layout.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Missing or unreadable fields count as 0: "12 5 3 1" is size 12 at (5, 3) in bold, while "12"
  // alone is size 12 at (0, 0) in the regular style.
  const auto number = [&](int i) { return i < parts.size() ? parts[i].toInt() : 0; };
  SetCaption(text, family, number(0), number(1), number(2), number(3));
}

void CGdiplusBtn::SetCaptionColors(QRgb normal, QRgb pushed, QRgb hover, QRgb disabled) {
  const QRgb colours[] = {normal, pushed, hover, disabled};
  for (int i = 0; i < 4; ++i) m_captionColors[i] = QColor::fromRgba(colours[i]);
  update();
}

void CGdiplusBtn::RotateImages(int angle) {
  // 450 gives 5 % 4 = 1 quarter turn, 45 gives 0, and -90 gives -1; the last two leave the images
  // alone.
  const int quarters = (angle / 90) % 4;
  if (quarters <= 0) return;
  const QTransform turn = QTransform().rotate(90.0 * quarters);
  for (auto& image : m_images)
    if (!image.isNull()) image = image.transformed(turn);
  update();
}

void CGdiplusBtn::SetState(bool pushed) {
  if (m_pushed == pushed) return;
  m_pushed = pushed;
  update();
}

bool CGdiplusBtn::IsPushedLook() const { return m_pushed || isDown(); }

// The order of the tests is the priority: pushed wins over hover, and hover over disabled. Without
// the hover style, keyboard focus selects the hover image.
CGdiplusBtn::State CGdiplusBtn::PaintState() const {
  if (IsPushedLook()) return kPushed;
  const bool hover = (m_extendedStyle & BMPBTN_HOVER) != 0 ? m_mouseOver : hasFocus();
  if (hover) return kHover;
  if (!isEnabled()) return kDisabled;
  return kNormal;
}

void CGdiplusBtn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_fillBackground) painter.fillRect(rect(), m_background);
  const State state = PaintState();
  // A state without an image borrows the normal one, but its caption keeps the state's own colour.
  const QImage& image = m_images[state].isNull() ? m_images[kNormal] : m_images[state];
  if (!image.isNull()) painter.drawImage(QPointF(0, 0), image);
  if (!m_caption.isEmpty() && m_font && m_origin && m_captionColors[state]) {
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(*m_font);
    painter.setPen(*m_captionColors[state]);
    painter.drawText(QRectF(*m_origin, QSizeF(width() + 1000, height() + 1000)),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, m_caption);
  }
}

void CGdiplusBtn::enterEvent(QEnterEvent* event) {
  m_mouseOver = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CGdiplusBtn::leaveEvent(QEvent* event) {
  m_mouseOver = false;
  repaint();
  QAbstractButton::leaveEvent(event);
}

QSize CGdiplusBtn::sizeHint() const {
  return m_images[kNormal].isNull() ? QSize(0, 0) : m_images[kNormal].size();
}

CGdiplusBtnToggle::CGdiplusBtnToggle(unsigned extendedStyle, QWidget* parent)
    : CGdiplusBtn(extendedStyle, parent) {
  // Until SetBackgroundColor turns the fill on, a colour passed to SetShapeRegion is stored but
  // not painted.
  m_fillBackground = false;
}

void CGdiplusBtnToggle::SetImages(const QString& type, int normal, int pushed, int hover, int disabled) {
  // A null image makes the base class keep the one it already has for that state.
  const auto load = [&](int id) { return id == -1 ? QImage() : shell::LoadProgramImage(type, id); };
  CGdiplusBtn::SetImages(load(normal), load(pushed), load(hover), load(disabled));
}

void CGdiplusBtnToggle::SetCaption(const QString& text, const QString& family, double size, double x,
                                   double y) {
  CGdiplusBtn::SetCaption(text, family, size, x, y, 0);
}

void CGdiplusBtnToggle::SetBackgroundColor(const QColor& colour) {
  m_background = colour;
  m_fillBackground = true;
  update();
}

// Flips the state only when the left button is released inside a button that was held down;
// dragging off before release changes nothing. This must come before the base handler, which
// clears isDown() and emits clicked(), so slots connected to clicked() already read the new state
// from GetState.
void CGdiplusBtnToggle::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && isDown() && rect().contains(event->position().toPoint()))
    SetState(!GetState());
  CGdiplusBtn::mouseReleaseEvent(event);
}

bool CGdiplusBtnToggle::IsPushedLook() const { return m_pushed || isDown(); }

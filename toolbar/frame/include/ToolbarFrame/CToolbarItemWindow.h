// The window every tool-bar item shows in a camera tool bar: 28 x 28 (128 x 28 in the wide form
// of the overflow pop-up) on the bar's dark grey. The player reads the size an item needs from
// minimumSize() and the largest it can use from maximumSize().
#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class CGdiplusBtn;
class QPainter;

namespace ToolbarFrame {

inline const QColor kItemBackground(68, 68, 68);
inline const QColor kDisabledCaption(100, 100, 100);
inline const QSize kCompactSize(28, 28);
inline const QSize kWideSize(128, 28);
// The control id of an item's image button, also its object name.
inline constexpr int kButtonId = 1024;

class CToolbarItemWindow : public QWidget {
 public:
  CToolbarItemWindow(QWidget* parent, QSize compactMinimum = kCompactSize, QSize compactMaximum = kCompactSize);

  // Switches the sizes the window reports; it neither resizes nor repaints itself.
  void SetWide(bool wide);
  bool IsWide() const { return m_wide; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Draws over the filled background.
  virtual void PaintItem(QPainter& painter);

 private:
  QSize m_compactMinimum, m_compactMaximum;
  bool m_wide = false;
};

// The window of an item with one image button (id 1024, 24 x 24 at (2, 2), images "PNG"
// 101 to 104 of the item's own library) and, in the wide form, its caption 30 pixels right.
class CButtonItemWindow : public CToolbarItemWindow {
 public:
  // module names the library's resources (":/<module>/PNG/<id>.png").
  CButtonItemWindow(QWidget* parent, const QString& module, const QString& caption);

  CGdiplusBtn* Button() const { return m_button; }
  void OnClicked(std::function<void()> handler) { m_clicked = std::move(handler); }
  const QFont& CaptionFont() const { return m_font; }

 protected:
  void PaintItem(QPainter& painter) override;

 private:
  CGdiplusBtn* m_button;
  QString m_caption;
  QFont m_font;
  std::function<void()> m_clicked;
};

// An item's SetState: placement 1 (the overflow pop-up) shows the window in its wide form,
// any other placement compact; no window, no change. Answers 1 for the wide form, else 0.
int PlaceItemWindow(CToolbarItemWindow* window, int placement);

// MulDiv(points, logical pixels per inch, 72): the pixel height of a font of that size.
int FontPixels(int points, const QWidget* window);

}  // namespace ToolbarFrame

// Image buttons: each state (normal, pushed, hover, disabled) is an image; the window is cut
// to the shape of the normal image, and an optional caption is drawn over it at a fixed point.
// CGdiplusBtnToggle stays pushed after a click until it is clicked again.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QString>

#include <array>
#include <optional>

class CGdiplusBtn : public QAbstractButton {
 public:
  // Extended styles of the bitmap buttons the player uses.
  static constexpr unsigned BMPBTN_HOVER = 0x1;     // hover image follows the mouse, not the focus
  static constexpr unsigned BMPBTN_AUTOSIZE = 0x8;  // the window takes the normal image's size

  enum State { kNormal = 0, kPushed = 1, kHover = 2, kDisabled = 3 };

  explicit CGdiplusBtn(unsigned extendedStyle = BMPBTN_AUTOSIZE, QWidget* parent = nullptr);
  ~CGdiplusBtn() override;

  unsigned GetBitmapButtonExtendedStyle() const { return m_extendedStyle; }
  void SetBitmapButtonExtendedStyle(unsigned style);

  // Replaces the images that load (a null image keeps the previous one of that state); with
  // the auto-size style the window takes the normal image's size.
  void SetImages(const QImage& normal, const QImage& pushed, const QImage& hover, const QImage& disabled);
  // From the program's resources of the type ("PNG"), by id.
  void SetImages(const QString& type, int normal, int pushed, int hover, int disabled);
  // From the UI resource pack, by binary id.
  void SetImagesFromPack(int normal, int pushed, int hover, int disabled);

  // Cuts the window to the normal image's pixels whose colour (alpha ignored) is not key, and
  // fills the background with background.
  void SetShapeRegion(QRgb key, const QColor& background);
  // The region SetShapeRegion made (empty before, or when every pixel is the key colour).
  const QRegion& ShapeRegion() const { return m_region; }

  // Caption in the font family at size points and GDI+ style (1 bold, 2 italic, 4 underline,
  // 8 strike-out), its top-left at (x, y); every state without a colour gets opaque black.
  void SetCaption(const QString& text, const QString& family, double size, double x, double y, int style);
  // The layout text holds "size x y style".
  void SetCaptionFromSpec(const QString& text, const QString& family, const QString& layout);
  // Caption colours (ARGB) of the states normal, pushed, hover, disabled.
  void SetCaptionColors(QRgb normal, QRgb pushed, QRgb hover, QRgb disabled);
  // Rotates every image by (angle / 90) mod 4 quarter turns clockwise; a result of 0 or less
  // rotates nothing.
  void RotateImages(int angle);
  void SetToolTipText(const QString& text) { setToolTip(text); }

  // The pressed look, as BM_SETSTATE and BM_GETSTATE set and read it.
  void SetState(bool pushed);
  bool GetState() const { return m_pushed; }
  // The state painted now.
  State PaintState() const;

  const QImage& Image(State state) const { return m_images[state]; }
  const QColor& BackgroundColor() const { return m_background; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  QSize sizeHint() const override;

  // What the toggle changes.
  virtual bool IsPushedLook() const;
  bool m_fillBackground = true;
  bool m_pushed = false;
  QColor m_background{0, 0, 0};

 private:
  unsigned m_extendedStyle;
  std::array<QImage, 4> m_images;
  QString m_caption;
  std::optional<QFont> m_font;
  std::optional<QPointF> m_origin;
  std::array<std::optional<QColor>, 4> m_captionColors;
  QRegion m_region;
  bool m_mouseOver = false;
};

class CGdiplusBtnToggle : public CGdiplusBtn {
 public:
  explicit CGdiplusBtnToggle(unsigned extendedStyle = BMPBTN_AUTOSIZE, QWidget* parent = nullptr);

  // From the program's resources; an id of -1 keeps that image.
  void SetImages(const QString& type, int normal, int pushed, int hover, int disabled);
  using CGdiplusBtn::SetImages;
  // Caption in the regular style.
  void SetCaption(const QString& text, const QString& family, double size, double x, double y);
  // Fills the background with colour from now on (no fill before).
  void SetBackgroundColor(const QColor& colour);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool IsPushedLook() const override;
};

/*
 * Takes a still picture of the window or the whole screen, then shows an inverted copy of it
 * through a moving outline. COverlay holds the picture and paints it clipped to the region that
 * Outline makes, while Between supplies the corners of each step. AnimateZoomRect alternates
 * between showing a step and showing none, and blocks its caller throughout: with pauseMs 20 the
 * waits alone take 50 + 10 * 20 = 250 ms.
 */
#include "widgets/AnimateZoomRect.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <memory>
#include <optional>

namespace {

// The outline of a rectangle drawn with a 2-pixel pen along its edges.
QRegion Outline(const QRect& r) {
  // QRect's right and bottom are inclusive. For edges 10 and 19, outer spans 9 to 20 and inner 11
  // to 18, which leaves pixels 9, 10 and 19, 20. A rectangle at most 2 pixels wide or high has no
  // valid inner part and is filled whole.
  const QRect outer(QPoint(r.left() - 1, r.top() - 1), QPoint(r.right() + 1, r.bottom() + 1));
  const QRect inner = outer.adjusted(2, 2, -2, -2);
  return inner.isValid() ? QRegion(outer).subtracted(QRegion(inner)) : QRegion(outer);
}

// Qt has no inverting pen on the screen: the overlay shows the inverted picture of what lies
// below, through the current outline only, and nothing (or the untouched picture) elsewhere.
class COverlay final : public QWidget {
 public:
  COverlay(QWidget* parent, const QImage& below, bool opaque)
      : QWidget(parent, parent == nullptr ? Qt::Window | Qt::FramelessWindowHint |
                                                Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
                                          : Qt::Widget),
        m_below(below),
        m_inverted(below),
        m_opaque(opaque) {
    m_inverted.invertPixels();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }
  void Show(const std::optional<QRect>& outline) {
    m_outline = outline;
    // repaint() paints at once; update() would wait for the event loop, which does not run during
    // the animation.
    repaint();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // A top-level overlay must paint the untouched picture itself; a child overlay lets its parent
    // show through.
    if (m_opaque) painter.drawImage(0, 0, m_below);
    if (!m_outline) return;
    painter.setClipRegion(Outline(*m_outline));
    painter.drawImage(0, 0, m_inverted);
  }

 private:
  QImage m_below, m_inverted;
  bool m_opaque;
  std::optional<QRect> m_outline;
};

// Multiplies before dividing to keep the precision: from 0 to 25, step 3 gives 75 / 10 = 7. From
// 25 to 0 it gives 25 - 7 = 18, since division truncates towards zero.
int Between(int a, int b, int i) { return a + (b - a) * i / 10; }

}  // namespace

void AnimateZoomRect(const QRect& from, const QRect& to, int pauseMs, QWidget* window,
                     std::vector<QRect>* drawn) {
  QCoreApplication::processEvents();  // flush pending drawing
  QThread::msleep(50);
  std::unique_ptr<COverlay> overlay;
  if (window != nullptr) {
    // Grabbed before the overlay exists, so the picture cannot contain it.
    overlay = std::make_unique<COverlay>(window, window->grab().toImage(), false);
    overlay->setGeometry(window->rect());
  } else {
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen nothing is drawn, and drawn receives no rectangles.
    if (screen == nullptr) return;
    const QRect area = screen->geometry();
    overlay = std::make_unique<COverlay>(nullptr, screen->grabWindow(0).toImage(), true);
    overlay->setGeometry(area);
  }
  overlay->show();
  overlay->raise();
  for (int i = 0; i < 10; ++i) {
    const QRect step(QPoint(Between(from.left(), to.left(), i), Between(from.top(), to.top(), i)),
                     QPoint(Between(from.right(), to.right(), i), Between(from.bottom(), to.bottom(), i)));
    if (drawn != nullptr) drawn->push_back(step);
    overlay->Show(step);
    QThread::msleep(static_cast<unsigned long>(pauseMs > 0 ? pauseMs : 0));
    overlay->Show(std::nullopt);
  }
  overlay->hide();
  overlay.reset();
  if (window != nullptr) window->repaint();
}

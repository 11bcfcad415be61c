/*
 * Shows a frameless modal message with one to three buttons and returns the id of the one chosen.
 * DoModal calls Prepare, which measures the text, sizes the box, places it and creates the
 * buttons, and then runs the dialog loop. Clicks, Escape, Return and reject all end in OnCommand,
 * which decides whether the id may close the box. The size has to be final before placing and
 * button layout, since both read it.
 */
#include "widgets/CMessageBox.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "widgets/CGdiplusBtn.h"
#include "base/CResourceText.h"

namespace HWL {
namespace {

constexpr int kFontTextId = 105080;
const QColor kBackground(64, 64, 64);
const QColor kBorder(143, 143, 136);
const QColor kButtonBackground(48, 48, 48);

// The id is what DoModal returns when the button is clicked, and caption and layout are ids of
// texts.
struct ButtonSpec {
  int id;
  int images[4];  // normal, pushed, hover, disabled
  int caption, layout;
};
constexpr ButtonSpec kOk{1, {179, 180, 182, 181}, 105002, 105006};
constexpr ButtonSpec kCancel{2, {175, 176, 178, 177}, 105003, 105007};
constexpr ButtonSpec kYes{6, {223, 228, 229, 230}, 105000, 105004};
constexpr ButtonSpec kNo{7, {231, 233, 232, 234}, 105001, 105005};

// Shared by Prepare and paintEvent: the box is sized from this font's metrics, so drawing with
// another font would no longer fit the measured rectangle.
QFont MessageFont(const QString& family) {
  QFont font(family);
  font.setPointSizeF(12);
  return font;
}

}  // namespace

CMessageBox::CMessageBox(const QString& text, int type, int alignment)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_type(type),
      m_alignment(alignment),
      m_text(text) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CMessageBox::~CMessageBox() = default;

CGdiplusBtn* CMessageBox::Button(int id) const {
  switch (id) {
    case IDOK: return m_ok.get();
    case IDCANCEL: return m_cancel.get();
    case IDYES: return m_yes.get();
    case IDNO: return m_no.get();
    default: return nullptr;
  }
}

void CMessageBox::Prepare(QWidget* parent) {
  // The flags are passed again because setParent with a parent alone would turn the dialog into an
  // embedded child without its frameless, topmost window.
  if (parent != nullptr && parent != parentWidget()) setParent(parent, windowFlags());
  m_fontName = QString::fromStdWString(CResourceText::GetInstance()->LoadText(kFontTextId));
  // The text's block as drawn from the origin without a layout limit (no wrapping).
  const QFontMetricsF metrics(MessageFont(m_fontName));
  const QRectF block = metrics.boundingRect(QRectF(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, m_text);
  const int textWidth = static_cast<int>(block.width());
  const int textHeight = static_cast<int>(block.height());
  // A text of 200 x 40 gives a box of 320 x 180, the least width; one 300 wide gives 380. Of the
  // 140 extra rows, 60 lie above the text and the rest leaves room for the buttons.
  resize(std::max(textWidth + 80, 320), textHeight + 140);
  m_textRect = QRectF(0, 0, block.width(), block.height());
  m_textRect.translate((width() - textWidth) / 2, 60);
  Place(parent);
  CreateButtons();
}

void CMessageBox::Place(QWidget* owner) {
  QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect work = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const bool ownerShown = owner != nullptr && owner->isVisible() && !owner->isMinimized();
  // The owner may be a child widget, so its top-level window is what the box is centred on.
  const QRect around = ownerShown ? owner->window()->frameGeometry() : work;
  QRect box(QPoint(0, 0), size());
  box.moveCenter(around.center());
  // Kept inside the work area of the screen it is on: top edge first, then bottom; then left,
  // then right.
  QScreen* nearest = QGuiApplication::screenAt(box.center());
  // The centre can lie outside every screen; the work area found first then sets the limits.
  const QRect area = nearest != nullptr ? nearest->availableGeometry() : work;
  if (box.top() < area.top())
    box.moveTop(area.top());
  else if (box.bottom() > area.bottom())
    box.moveBottom(area.bottom());
  if (box.left() < area.left())
    box.moveLeft(area.left());
  else if (box.right() > area.right())
    box.moveRight(area.right());
  move(box.topLeft());
}

void CMessageBox::CreateButtons() {
  const auto make = [&](const ButtonSpec& spec) {
    auto button = std::make_unique<CGdiplusBtn>(CGdiplusBtn::BMPBTN_AUTOSIZE, this);
    button->SetBitmapButtonExtendedStyle(CGdiplusBtn::BMPBTN_AUTOSIZE | CGdiplusBtn::BMPBTN_HOVER);
    button->SetImages(QStringLiteral("PNG"), spec.images[0], spec.images[1], spec.images[2], spec.images[3]);
    button->SetShapeRegion(qRgb(255, 255, 255), kButtonBackground);
    CResourceText* texts = CResourceText::GetInstance();
    button->SetCaptionFromSpec(QString::fromStdWString(texts->LoadText(spec.caption)), m_fontName,
                               QString::fromStdWString(texts->LoadText(spec.layout)));
    button->SetCaptionColors(qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(255, 255, 255),
                             qRgb(160, 160, 160));
    // Copied for the click handler, which outlives this call.
    const int id = spec.id;
    connect(button.get(), &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    button->show();
    return button;
  };
  // Old buttons go first, so preparing the box again does not leave a second set behind.
  m_ok.reset();
  m_cancel.reset();
  m_yes.reset();
  m_no.reset();
  if (m_type == MB_OK || m_type == MB_OKCANCEL) m_ok = make(kOk);
  if (m_type == MB_OKCANCEL || m_type == MB_YESNOCANCEL) m_cancel = make(kCancel);
  if (m_type == MB_YESNOCANCEL || m_type == MB_YESNO) {
    m_yes = make(kYes);
    m_no = make(kNo);
  }
  // Every type that has buttons has OK or Yes, so this is null only for an unknown type. The first
  // button's size stands for all of them in the layout below.
  CGdiplusBtn* first = m_ok ? m_ok.get() : m_yes.get();
  if (first == nullptr) return;
  const int bw = first->width(), bh = first->height();
  const int cw = width(), ch = height();
  const int y = ch - bh - 20;
  switch (m_type) {
    case MB_OK: m_ok->move((cw - bw) / 2, y); break;
    case MB_OKCANCEL: {
      // Centres the pair with a gap of 5: for a box of 320 and buttons of 90, x1 is (320 - 180 -
      // 5) / 2 = 67 and the second button starts at 162.
      const int x1 = (cw - 2 * bw - 5) / 2;
      m_ok->move(x1, y);
      m_cancel->move(x1 + bw + 5, y);
      break;
    }
    case MB_YESNO: {
      const int x1 = (cw - 2 * bw - 5) / 2;
      m_yes->move(x1, y);
      m_no->move(x1 + bw + 5, y);
      break;
    }
    case MB_YESNOCANCEL: {
      // Three buttons with two gaps of 5: for the same 320 and 90 they start at 20, 115 and 210.
      const int x1 = (cw - 3 * bw - 10) / 2;
      m_yes->move(x1, y);
      m_no->move(x1 + bw + 5, y);
      m_cancel->move(x1 + 2 * bw + 10, y);
      break;
    }
    default: break;
  }
}

int CMessageBox::DoModal(QWidget* parent) {
  if (parent == nullptr) parent = QApplication::activeWindow();
  Prepare(parent);
  setModal(true);
  // The box takes the keyboard as the system's boxes do, also where no window manager gives it.
  QTimer::singleShot(0, this, [this] {
    raise();
    activateWindow();
  });
  const int result = exec();
  // The owner takes the keyboard back, as after the system's boxes.
  if (parent != nullptr && parent->isVisible()) parent->window()->activateWindow();
  return result;
}

void CMessageBox::OnCommand(int id) {
  if (id < 1 || id > 7) return;
  // Escape (2) closes only a box with Cancel, or a box without any button (which could not be
  // closed otherwise).
  const bool hasButtons = m_ok || m_yes || m_no || m_cancel;
  // With only OK, or with Yes and No, Escape does nothing and the user has to choose a button.
  if (id == IDCANCEL && m_type != MB_OKCANCEL && m_type != MB_YESNOCANCEL && hasButtons) return;
  done(id);
}

// QDialog also comes here when the window is closed by the system, so that route obeys the same
// rule as Escape.
void CMessageBox::reject() { OnCommand(IDCANCEL); }

void CMessageBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    OnCommand(IDCANCEL);
    return;
  }
  // Return and Enter press the default button, the first of the set, as in a dialog.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (m_ok) {
      OnCommand(IDOK);
      return;
    }
    if (m_yes) {
      OnCommand(IDYES);
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

void CMessageBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  painter.setPen(kBorder);
  // A one pixel pen draws the right and bottom edges just outside the given rectangle, so it is
  // shrunk by one to keep them visible.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(MessageFont(m_fontName));
  painter.setPen(Qt::white);
  // The rectangle is as wide as the widest line, so the alignment shows only in the shorter lines
  // of a text with several.
  const int horizontal = m_alignment == 1 ? Qt::AlignHCenter : m_alignment == 2 ? Qt::AlignRight : Qt::AlignLeft;
  painter.drawText(m_textRect, horizontal | Qt::AlignVCenter, m_text);
}

}  // namespace HWL

int ShowMessageBox(QWidget* parent, const QString& text, const QString&, int type) {
  QWidget* owner = parent != nullptr ? parent : QApplication::activeWindow();
  // The title argument is ignored, since the box has no caption, and alignment 0 means left.
  HWL::CMessageBox box(text, type, 0);
  const int result = box.DoModal(owner);
  if (owner != nullptr) owner->update();
  return result;
}

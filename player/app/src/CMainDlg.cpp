/*
 * Builds the main dialog, routes its messages, and does by hand what a frameless window gets from
 * no system border: resizing, moving, maximising and shape. Create makes the band, selector and
 * player, and Layout places them after each size change. Band requests arrive posted through
 * OnMessage or sent through event(), and both pass commands to OnCommand. Every way of closing
 * ends in OnOk, which asks, takes the children down in a fixed order and leaves the message loop.
 * A drag's state lives from the press or caption message until EndDrag.
 */
#include "app/CMainDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "selector/CRecordSelectorWnd.h"
#include "app/AppResources.h"
#include "app/CStartUpOpener.h"
#include "app/MainDlgMessages.h"
#include "windows/CPlayerWnd.h"
#include "windows/CToolbarItemLoader.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "platform/ui/WindowMessages.h"
#include "widgets/CMessageBox.h"
#include "base/CResourceText.h"

namespace {

const QColor kBackground(48, 48, 48);
const QColor kBorderPen(143, 142, 137);
constexpr int kCloseQuestion = 106003;

// Edges of a border hit code.
Qt::Edges EdgesOf(int hit) {
  switch (hit) {
    case app::HTLEFT: return Qt::LeftEdge;
    case app::HTRIGHT: return Qt::RightEdge;
    case app::HTTOP: return Qt::TopEdge;
    case app::HTBOTTOM: return Qt::BottomEdge;
    case app::HTTOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case app::HTTOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case app::HTBOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case app::HTBOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
  }
}

Qt::CursorShape CursorOf(int hit) {
  switch (hit) {
    case app::HTLEFT:
    case app::HTRIGHT: return Qt::SizeHorCursor;
    case app::HTTOP:
    case app::HTBOTTOM: return Qt::SizeVerCursor;
    case app::HTTOPLEFT:
    case app::HTBOTTOMRIGHT: return Qt::SizeFDiagCursor;
    case app::HTTOPRIGHT:
    case app::HTBOTTOMLEFT: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

// The two big children, made when the dialog's window is (each object is its window), and the
// opener of a start-up folder.
struct CMainDlg::Children {
  std::unique_ptr<CRecordSelectorWnd> selector;
  std::unique_ptr<CPlayerWnd> player;
  // Holds a reference to the selector and callbacks that use the player, so it is reset before
  // either of them.
  std::unique_ptr<CStartUpOpener> opener;
};

CMainDlg::CMainDlg()
    : m_children(std::make_unique<Children>()),
      m_messages([this](const platform::ui::Message& message) { OnMessage(message); }),
      m_question([](QWidget* parent, const QString& text) {
        return ShowMessageBox(parent, text, QString(), HWL::CMessageBox::MB_OKCANCEL);
      }) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setMinimumSize(kWidth, kHeight);
  // Without tracking, moves arrive only while a button is down, and the cursor could not change
  // over the borders.
  setMouseTracking(true);
  // paintEvent fills the whole rectangle, so Qt need not erase it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CMainDlg::~CMainDlg() {
  // The children go before the dialog's own window, in reverse order; the loader after the
  // player window, as in the close (a dialog ended without the close question ends the same way).
  m_children->opener.reset();
  m_children->player.reset();
  m_menu.DestroyWindow();
  m_children->selector.reset();
  // A close through OnOk leaves m_created set, so Shutdown is called a second time here and has to
  // accept that.
  if (m_created) CToolbarItemLoader::Shutdown();
}

CRecordSelectorWnd* CMainDlg::RecordSelector() const { return m_children->selector.get(); }

CStartUpOpener* CMainDlg::StartUpOpener() const { return m_children->opener.get(); }

QWidget* CMainDlg::RecordSelectorWindow() const { return m_children->selector.get(); }

CPlayerWnd* CMainDlg::Player() const { return m_children->player.get(); }

QWidget* CMainDlg::PlayerWindow() const { return m_children->player.get(); }

void CMainDlg::Create() {
  if (m_created) return;
  m_created = true;
  // 1. 800 x 600 at (0, 0), then centred in the work area.
  setGeometry(0, 0, kWidth, kHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // A work area of 1920 x 1040 at (0, 0) has its centre at (959, 519), which puts the dialog's
    // corner at (560, 220).
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  // 2, 3. Name and icon.
  setWindowTitle(app::ProgramName());
  setWindowIcon(app::ProgramIcon());
  // 4. The tool-bar item loader on the "ToolbarItem" folder beside the program; a folder
  // without item libraries leaves the monitors without tool bars.
  CToolbarItemLoader::Initialize(CToolbarItemLoader::DefaultFolder().c_str());
  // 5. The band.
  m_menu.Create(this, m_messages.Handle());
  // 6. The record selector, shown.
  Children& c = *m_children;
  c.selector = std::make_unique<CRecordSelectorWnd>(this);
  c.selector->show();
  // 7. The player window.
  c.player = std::make_unique<CPlayerWnd>(this);
  c.player->show();
  c.player->InitPlayer();
  // 9. Layout.
  Layout();
  // 10. Both windows follow the one record information.
  c.player->SetCameraRecordInfo(&m_recordInfo);
  c.selector->SetCameraRecordInfo(&m_recordInfo);
  // Alt+F4 closes as the system's window menu would, also where no window manager runs.
  m_altF4 = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
  QObject::connect(m_altF4, &QShortcut::activated, this, [this] { close(); });
}

// At 800 x 600 the band gets 780 x 36 at (10, 10), so top becomes 46; the selector gets 280 x 544
// at (10, 46) and the player 500 x 544 at (290, 46). A child not yet made, or already gone, is
// passed over, so this may run at any stage of Create or the close.
void CMainDlg::Layout() {
  const int cx = width(), cy = height();
  int top = kMargin;
  if (m_menu.IsWindow()) {
    const int h = m_menu.MaximisedHeight();
    m_menu.setGeometry(kMargin, kMargin, cx - 2 * kMargin, h);
    m_menu.LayoutButtons();
    m_menu.update();
    top = h + kMargin;
  }
  if (QWidget* selector = RecordSelectorWindow())
    selector->setGeometry(kMargin, top, kSelectorWidth, cy - kMargin - top);
  if (QWidget* player = PlayerWindow())
    player->setGeometry(kMargin + kSelectorWidth, top, cx - kSelectorWidth - 2 * kMargin, cy - kMargin - top);
  if (m_maximised) {
    clearMask();
  } else {
    // The mask cuts the corners to the radius that paintEvent draws; maximised, the dialog fills
    // its area and has no mask.
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, cx, cy), 6, 6);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
  }
  update();
}

// Corners are tested before plain edges, since a corner point lies on both. At 800 x 600, (5, 5)
// is top left, (5, 300) left and (790, 300) right. The children start at the 10-pixel margin, so
// the strip around them is what the mouse can reach here.
int CMainDlg::HitTest(const QPoint& p) const {
  if (m_maximised) return app::HTCLIENT;
  const bool left = p.x() <= kBorder, right = p.x() >= width() - kBorder;
  const bool top = p.y() <= kBorder, bottom = p.y() >= height() - kBorder;
  if (left && top) return app::HTTOPLEFT;
  if (left && bottom) return app::HTBOTTOMLEFT;
  if (left) return app::HTLEFT;
  if (right && top) return app::HTTOPRIGHT;
  if (right && bottom) return app::HTBOTTOMRIGHT;
  if (right) return app::HTRIGHT;
  if (top) return app::HTTOP;
  if (bottom) return app::HTBOTTOM;
  return app::HTCLIENT;
}

void CMainDlg::ToggleMaximise() {
  // Maximised is the work area of the dialog's screen, done here rather than by a window
  // manager, so that it looks and behaves the same with or without one.
  EndDrag();
  // The flag changes before setGeometry in both branches, because the resize event may run Layout
  // at once and Layout chooses the mask by it.
  if (m_maximised) {
    m_maximised = false;
    setGeometry(m_normalGeometry);
  } else {
    m_normalGeometry = geometry();
    m_maximised = true;
    QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (s != nullptr) setGeometry(s->availableGeometry());
  }
  // Called even after a resize event did the same: when the size stays equal no such event comes,
  // yet the mask must still change.
  Layout();
}

bool CMainDlg::event(QEvent* event) {
  if (event->type() == platform::ui::CMessageEvent::kType) {
    auto* message = static_cast<platform::ui::CMessageEvent*>(event);
    // This message is sent, not posted, so wParam may point to an int of the waiting sender. The
    // answer is 1 when the dialog may be dragged and 0 while it is maximised.
    if (message->Number() == app::kMsgCanDrag) {
      if (message->WParam() != 0) *reinterpret_cast<int*>(message->WParam()) = m_maximised ? 0 : 1;
      event->accept();
      return true;
    }
  }
  if (const int id = platform::ui::CommandIdOf(event); id >= 0) {
    event->accept();
    OnCommand(id);
    return true;
  }
  return QWidget::event(event);
}

void CMainDlg::OnMessage(const platform::ui::Message& message) {
  switch (message.number) {
    case app::kMsgToggleMaximise:
      ToggleMaximise();
      break;
    case app::kMsgMinimise:
      showMinimized();
      break;
    case platform::ui::WM_COMMAND:
      OnCommand(int(message.wParam & 0xFFFF));
      break;
    case app::WM_NCLBUTTONDOWN:
      if (message.wParam == app::HTCAPTION) StartCaptionMove();
      break;
    default:
      break;
  }
}

void CMainDlg::OnCommand(int id) {
  if (id == app::IDOK) OnOk();
}

// Qt never closes the widget itself: the event is refused and the command goes through event() to
// OnOk before this returns. If the answer is OK, OnOk hides the window and ends the loop;
// otherwise the dialog simply stays.
void CMainDlg::closeEvent(QCloseEvent* event) {
  // WM_CLOSE asks the same question as the close button.
  event->ignore();
  platform::ui::SendMessage(this, platform::ui::WM_COMMAND, app::IDOK);
}

void CMainDlg::OnOk() {
  // Another close request can arrive while the question is open; the flag drops it. It is cleared
  // only when the answer is not OK, so the steps below run once.
  if (m_closing) return;
  m_closing = true;
  const QString text = QString::fromStdWString(CResourceText::GetInstance()->LoadText(kCloseQuestion));
  const int answer = m_question(nullptr, text);
  if (answer != app::IDOK) {
    m_closing = false;
    return;
  }
  // Reset while the player and the selector, which were both given a pointer to this information,
  // still exist.
  m_recordInfo.Reset();
  CloseStep("camera record information reset");
  m_menu.DestroyWindow();
  CloseStep("menu band destroyed");
  m_children->opener.reset();
  m_children->player.reset();
  CloseStep("player window destroyed");
  CToolbarItemLoader::Shutdown();
  CloseStep("tool-bar item loader shut down");
  // The dialog's window goes, and the record selector with it.
  hide();
  m_children->selector.reset();
  CloseStep("main dialog destroyed");
  // Only asks the loop to end, with 1 as its exit code; the dialog object itself remains until its
  // owner destroys it.
  QCoreApplication::exit(app::IDOK);
}

void CMainDlg::CloseStep(const char* step) {
  platform::OutputDebugString(std::string("KestraPlayer: close: ") + step + "\n");
  if (m_closeLog) m_closeLog(step);
}

// Show events come again, for instance after hiding, so the start-up work is tied to the first. It
// waits in zero timers until the event loop runs, and with this as their context they lapse if the
// dialog goes first.
void CMainDlg::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_shownOnce) return;
  m_shownOnce = true;
  // Shown, the dialog is the active window, with or without a window manager.
  QTimer::singleShot(0, this, [this] { activateWindow(); });
  QTimer::singleShot(0, this, [this] { OpenStartUpFolder(); });
}

void CMainDlg::OpenStartUpFolder() {
  const char* folder = std::getenv("KESTRA_PLAYER_OPEN");
  if (folder == nullptr || *folder == '\0') return;
  // With an error code, is_directory answers false for a path it can't read instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error) || !m_children->selector) {
    std::fprintf(stderr, "KestraPlayer: KESTRA_PLAYER_OPEN is not a folder: %s\n", folder);
    return;
  }
  m_children->opener = std::make_unique<CStartUpOpener>(
      *m_children->selector, [this] { return IsReadyToPlay(); }, [this] { StartPlay(); });
  m_children->opener->Open(platform::Utf8ToWide(folder));
}

// Handed to the opener as its condition for starting playback. The null test covers a player
// already taken down by the close.
bool CMainDlg::IsReadyToPlay() const {
  CPlayerWnd* player = m_children->player.get();
  return player != nullptr && player->ControlPanel().IsEnabled() && player->HasPicture();
}

void CMainDlg::StartPlay() {
  CPlayerWnd* player = m_children->player.get();
  if (player == nullptr) return;
  // The speed is set first, so that playback does not begin at an earlier one.
  player->Speed().SetSpeed(1.0);
  player->Status().SetStatus(CPlayerStatus::kPlay);
}

void CMainDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  painter.setPen(QPen(kBorderPen, 1));
  painter.setBrush(Qt::NoBrush);
  if (m_maximised) {
    // A one-pixel outline reaches one pixel beyond the rectangle's size, so it is shrunk to keep
    // the right and bottom lines visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  } else {
    painter.setRenderHint(QPainter::Antialiasing);
    // At 800 wide the line runs from 1.5 to 797.5; the half coordinates put a one-pixel pen on
    // whole pixels.
    painter.drawRoundedRect(QRectF(1.5, 1.5, width() - 4, height() - 4), 6, 6);
  }
}

void CMainDlg::resizeEvent(QResizeEvent*) {
  // Before Create there is nothing to place.
  if (m_created) Layout();
}

// Reached by a posted message, so the button may be up again by now; the dialog's own drag then
// does not start, as no release would come to end it. The system's move is tried first.
void CMainDlg::StartCaptionMove() {
  if (m_maximised) return;
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  // Without a window manager that moves windows, the dialog follows the mouse itself.
  if ((QGuiApplication::mouseButtons() & Qt::LeftButton) == 0) return;
  m_drag = Drag::kMove;
  m_dragStart = QCursor::pos();
  m_dragGeometry = geometry();
  // The press went to the band, which would otherwise keep receiving the moves and the release.
  grabMouse();
  m_grabbed = true;
}

// Ends a move or a resize and may be called when neither runs. Only a move grabs the mouse
// explicitly; a resize began with a press on the dialog itself, so Qt already sends it the moves.
void CMainDlg::EndDrag() {
  m_drag = Drag::kNone;
  if (m_grabbed) {
    m_grabbed = false;
    releaseMouse();
  }
}

void CMainDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int hit = HitTest(event->position().toPoint());
  if (hit == app::HTCLIENT) return;
  if (windowHandle() != nullptr && windowHandle()->startSystemResize(EdgesOf(hit))) return;
  // The system did not take the resize over, so mouseMoveEvent carries it out from the point and
  // geometry kept here.
  m_drag = Drag::kResize;
  m_dragHit = hit;
  m_dragStart = event->globalPosition().toPoint();
  m_dragGeometry = geometry();
}

void CMainDlg::mouseMoveEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (m_drag == Drag::kNone) {
    setCursor(CursorOf(HitTest(event->position().toPoint())));
    return;
  }
  // Catches a release that never reached the dialog.
  if (m_maximised || (event->buttons() & Qt::LeftButton) == 0) {
    EndDrag();
    return;
  }
  // Measured from the start of the drag and applied to the geometry of that moment, so rounding
  // and limits do not add up from move to move.
  const QPoint delta = global - m_dragStart;
  if (m_drag == Drag::kMove) {
    move(m_dragGeometry.topLeft() + delta);
    return;
  }
  QRect r = m_dragGeometry;
  const Qt::Edges edges = EdgesOf(m_dragHit);
  // QRect's right() is left + width - 1, hence the ones. With left 100 and right 899, moving the
  // left edge by -50 gives 50 and a width of 850; moving it by +50 is held at 100, the 800
  // minimum. Limiting the edge itself keeps the opposite side still, where a size limit alone
  // would push the window along.
  if (edges & Qt::LeftEdge) r.setLeft(std::min(r.left() + delta.x(), r.right() + 1 - kWidth));
  if (edges & Qt::RightEdge) r.setRight(std::max(r.right() + delta.x(), r.left() + kWidth - 1));
  if (edges & Qt::TopEdge) r.setTop(std::min(r.top() + delta.y(), r.bottom() + 1 - kHeight));
  if (edges & Qt::BottomEdge) r.setBottom(std::max(r.bottom() + delta.y(), r.top() + kHeight - 1));
  setGeometry(r);
}

void CMainDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) EndDrag();
}

/*
 * Draws the title band of the main dialog and turns its button clicks and mouse gestures into
 * messages for the parent. Create stores the parent and its message handle, then builds the four
 * buttons from one table, so it has to run before the band is used. Actions are posted and handled
 * later, while the drag question is sent, because its answer is written into a local variable of
 * the caller.
 */
#include "app/CMainMenu.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/AppResources.h"
#include "app/MainDlgMessages.h"
#include "platform/ui/WindowMessages.h"
#include "base/CResourceText.h"

namespace {

const QColor kBackground(48, 48, 48);

struct ButtonSpec {
  int command;
  int normal, pushed, hover, disabled;
  int toolTip;
};

// In member order: minimise, maximise, restore, close.
constexpr ButtonSpec kButtons[] = {
    {app::kCmdMinimise, 105800, 105801, 105803, 105802, 106010},
    {app::kCmdMaximise, 105816, 105817, 105819, 105818, 106011},
    {app::kCmdRestore, 105820, 105821, 105823, 105822, 106012},
    {app::kCmdClose, 105804, 105805, 105807, 105806, 106013},
};

// Puts x in the low 16 bits and y in the high 16, so (5, 8) gives 8 * 65536 + 5 = 524293. The
// casts to 16 bits keep a negative x from overwriting y.
std::intptr_t PackPoint(const QPoint& p) {
  return std::intptr_t((std::uint32_t(std::uint16_t(p.y())) << 16) | std::uint16_t(p.x()));
}

}  // namespace

CMainMenu::CMainMenu() { setObjectName(QStringLiteral("MainMenuView")); }

CMainMenu::~CMainMenu() = default;

// An unknown id yields the close button, so a new command needs its own case here as well as a row
// in kButtons.
CGdiplusBtn& CMainMenu::Button(int commandId) {
  switch (commandId) {
    case app::kCmdMinimise: return m_minimise;
    case app::kCmdMaximise: return m_maximise;
    case app::kCmdRestore: return m_restore;
    default: return m_close;
  }
}

void CMainMenu::Create(QWidget* parent, platform::ui::CWindowHandle parentMessages) {
  m_parent = parent;
  m_parentMessages = std::move(parentMessages);
  setParent(parent);
  setGeometry(QRect());
  m_title = app::LoadAppImage(QStringLiteral("MAINMENU"), app::kIdTitleImage);
  CResourceText* texts = CResourceText::GetInstance();
  for (const ButtonSpec& spec : kButtons) {
    CGdiplusBtn& button = Button(spec.command);
    button.setParent(this);
    button.setGeometry(QRect());
    button.SetBitmapButtonExtendedStyle(CGdiplusBtn::BMPBTN_AUTOSIZE | CGdiplusBtn::BMPBTN_HOVER);
    button.SetImagesFromPack(spec.normal, spec.pushed, spec.hover, spec.disabled);
    button.SetToolTipText(QString::fromStdWString(texts->LoadText(spec.toolTip)));
    button.SetShapeRegion(qRgb(48, 48, 48), kBackground);
    const int command = spec.command;
    QObject::connect(&button, &QAbstractButton::clicked, this, [this, command] { OnCommand(command); });
    button.show();
  }
  // Set only after the buttons have their images: resizeEvent ignores earlier resizes, and
  // LayoutButtons measures a finished button.
  m_created = true;
  show();
}

void CMainMenu::DestroyWindow() {
  if (!m_created) return;
  m_created = false;
  hide();
  // Create connects the buttons anew, so a connection left behind would run OnCommand twice for
  // one click.
  for (const ButtonSpec& spec : kButtons) Button(spec.command).disconnect(this);
  setParent(nullptr);
  m_parent = nullptr;
  m_parentMessages = {};
}

void CMainMenu::OnCommand(int commandId) {
  switch (commandId) {
    case app::kCmdMaximise:
    case app::kCmdRestore:
      m_parentMessages.Post(app::kMsgToggleMaximise);
      break;
    case app::kCmdMinimise:
      m_parentMessages.Post(app::kMsgMinimise);
      break;
    case app::kCmdClose:
      m_parentMessages.Post(platform::ui::WM_COMMAND, app::IDOK, 0);
      break;
    default:
      break;
  }
}

void CMainMenu::LayoutButtons() {
  const int w = width();
  // The maximise button's size serves for all four. With w = 780 and bw = 30, close lands at 745,
  // maximise and restore share 705, and minimise gets 665.
  const int bw = m_maximise.width();
  const int bh = m_maximise.height();
  const int closeX = w - 5 - bw;
  m_close.setGeometry(closeX, 8, bw, bh);
  m_maximise.setGeometry(closeX - (bw + 10), 8, bw, bh);
  m_restore.setGeometry(closeX - (bw + 10), 8, bw, bh);
  m_minimise.setGeometry(closeX - 2 * (bw + 10), 8, bw, bh);
  // Starts at 1, so a parent that leaves the question unanswered counts as draggable and shows the
  // maximise button.
  int canDrag = 1;
  platform::ui::SendMessage(m_parent, app::kMsgCanDrag, reinterpret_cast<std::uintptr_t>(&canDrag));
  m_maximise.setVisible(canDrag != 0);
  m_restore.setVisible(canDrag == 0);
}

void CMainMenu::resizeEvent(QResizeEvent*) {
  if (m_created) LayoutButtons();
}

void CMainMenu::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  if (!m_title.isNull()) painter.drawImage(QPoint(5, 8), m_title);
}

void CMainMenu::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  int canDrag = 1;
  platform::ui::SendMessage(m_parent, app::kMsgCanDrag, reinterpret_cast<std::uintptr_t>(&canDrag));
  if (canDrag != 0)
    m_parentMessages.Post(app::WM_NCLBUTTONDOWN, app::HTCAPTION, PackPoint(event->position().toPoint()));
}

void CMainMenu::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && event->position().y() <= kHeight)
    m_parentMessages.Post(app::kMsgToggleMaximise);
}

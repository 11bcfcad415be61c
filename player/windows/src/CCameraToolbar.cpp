/*
 * Lays tool-bar items out in a row and moves those that do not fit into a pop-up column opened by
 * an overflow button. One class plays both parts: Create on a bar makes the button and a second
 * instance as its pop-up. The two item lists form one sequence, bar first, which each bar layout
 * joins and splits again, so a resize can move an item between them. Items are ended through their
 * Destroy, while their windows are children of the widget that shows them. The pop-up reports lost
 * activation to its bar as a command, and the bar decides whether to close it.
 */
#include "windows/CCameraToolbar.h"

#include "windows/PlayerImages.h"
#include "ToolbarAbi/ToolbarItem.h"
#include "platform/ui/WindowMessages.h"
#include "widgets/CGdiplusBtn.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace {

constexpr int kGap = 2;               // between items, and before the first
constexpr int kButtonWidth = 16;      // the overflow button
constexpr int kButtonHeight = 24;
// The button is 16 wide, so this inset leaves 2 pixels free at the bar's right edge.
constexpr int kButtonRightInset = 18;  // its left edge from the bar's right edge
// Equals the inset plus two gaps (18 + 2 + 2): the last kept item then ends at least 2 pixels left
// of the button. Change these constants together.
constexpr int kButtonReserve = 22;    // what the button takes from the items' room

// A COLORREF holds red in its low byte: 0x0000FF is red, 0xFF0000 is blue.
QColor ToColor(platform::COLORREF colour) {
  return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

}  // namespace

CCameraToolbar::CCameraToolbar(int kind, CCameraToolbar* owner, QWidget* parent)
    : QWidget(parent, kind == kPopup ? Qt::Tool | Qt::FramelessWindowHint : Qt::Widget),
      m_kind(kind),
      m_owner(owner) {
  // Qt does not clear the background of such a widget, so paintEvent must cover the whole
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CCameraToolbar::~CCameraToolbar() {
  // The pop-up first (it ends its items), then the bar's items, then the button: all before
  // QWidget would delete the item windows behind their items' backs.
  delete m_popup;
  m_popup = nullptr;
  DestroyAllItems();
  delete m_overflowButton;
}

bool CCameraToolbar::Create() {
  m_background = 0;
  // A pop-up stops here with neither button nor pop-up of its own, which also ends the recursion
  // of the Create call below.
  if (m_kind != kBar) return true;
  m_overflowButton = new CGdiplusBtn(CGdiplusBtn::BMPBTN_HOVER | CGdiplusBtn::BMPBTN_AUTOSIZE, this);
  m_overflowButton->setObjectName(QStringLiteral("toolbarMore"));
  RegisterPlayerImages();
  m_overflowButton->SetImages(QStringLiteral("TOOLBARMORE"), kMoreNormal, kMorePushed, kMoreHover, kMoreDisabled);
  m_overflowButton->hide();
  QObject::connect(m_overflowButton, &QAbstractButton::clicked, this, [this] { OnCommand(kMoreCommand); });
  m_popup = new CCameraToolbar(kPopup, this, this);
  m_popup->setObjectName(QStringLiteral("toolbarPopup"));
  if (!m_popup->Create()) return false;
  m_popup->hide();
  return true;
}

// The item gets its parent, state and place only at the next Layout. Null is dropped, so that
// FindItemById and the layout code can use the entries untested.
void CCameraToolbar::AddItem(ICameraToolbarItem* item) {
  if (item != nullptr) m_items.push_back(item);
}

int CCameraToolbar::GetItemCount(bool includePopup) const {
  int count = int(m_items.size());
  if (includePopup && m_popup != nullptr) count += int(m_popup->m_items.size());
  return count;
}

// Indexes run through the bar's items and then the pop-up's: with 3 in the bar and 2 in the
// pop-up, index 4 is the pop-up's entry 1.
ICameraToolbarItem* CCameraToolbar::GetItem(int index, bool includePopup) const {
  if (index < 0) return nullptr;
  if (std::size_t(index) < m_items.size()) return m_items[std::size_t(index)];
  if (!includePopup || m_popup == nullptr) return nullptr;
  const std::size_t rest = std::size_t(index) - m_items.size();
  return rest < m_popup->m_items.size() ? m_popup->m_items[rest] : nullptr;
}

ICameraToolbarItem* CCameraToolbar::FindItemById(int id, bool includePopup) const {
  for (int i = 0, count = GetItemCount(includePopup); i < count; ++i) {
    ICameraToolbarItem* item = GetItem(i, includePopup);
    if (item->GetID() == id) return item;
  }
  return nullptr;
}

// Takes the item out of its list without destroying it; the caller has to place it again or call
// Destroy.
ICameraToolbarItem* CCameraToolbar::TakeItem(int index, bool includePopup) {
  if (index < 0) return nullptr;
  std::vector<ICameraToolbarItem*>* list = &m_items;
  std::size_t at = std::size_t(index);
  if (at >= m_items.size()) {
    if (!includePopup || m_popup == nullptr) return nullptr;
    list = &m_popup->m_items;
    at -= m_items.size();
    if (at >= list->size()) return nullptr;
  }
  ICameraToolbarItem* item = (*list)[at];
  list->erase(list->begin() + std::ptrdiff_t(at));
  return item;
}

// Empties both lists, puts the items back in the order of ids and destroys the rest. Items 1, 2, 3
// with ids {3, 1, 4} end as 3, 1: id 4 has no item and is passed over, item 2 is destroyed.
void CCameraToolbar::ApplyOrder(const std::vector<int>& ids) {
  std::vector<ICameraToolbarItem*> taken;
  while (GetItemCount(true) > 0) taken.push_back(TakeItem(0, true));
  for (int id : ids) {
    const auto found = std::find_if(taken.begin(), taken.end(), [id](ICameraToolbarItem* item) { return item->GetID() == id; });
    if (found == taken.end()) continue;
    // Placed items all go to the bar's list first; the Layout below decides which of them
    // overflow.
    m_items.push_back(*found);
    // Keeps a repeated id from placing one item twice, and a placed item out of the Destroy loop.
    taken.erase(found);
  }
  for (ICameraToolbarItem* item : taken) item->Destroy();
  Layout();
}

void CCameraToolbar::DestroyAllItems() {
  std::vector<ICameraToolbarItem*> items;
  // The list is emptied before the first Destroy, so code run from there finds no item that is on
  // its way out. The pop-up's items are not touched here.
  items.swap(m_items);
  for (ICameraToolbarItem* item : items) item->Destroy();
}

void CCameraToolbar::SetBackgroundColor(platform::COLORREF colour) {
  m_background = colour;
  update();
}

void CCameraToolbar::Layout() {
  if (m_kind == kBar) {
    LayoutBar();
    // Must follow LayoutBar, which decides what the pop-up holds; the pop-up then takes those
    // windows over and sizes itself.
    if (m_popup != nullptr) m_popup->Layout();
  } else {
    LayoutPopup();
  }
}

CCameraToolbar::ItemSize CCameraToolbar::PrepareItem(ICameraToolbarItem* item) {
  QWidget* window = item->GetWindow();
  if (window == nullptr) {
    item->SetState(m_kind);
    return {};
  }
  if (window->parentWidget() != this) window->setParent(this);
  // setParent hides a widget, so it has to be shown again.
  window->show();
  item->SetState(m_kind);
  // Read after SetState, so that limits an item changes there are the ones used.
  return {window->minimumSize(), window->maximumSize()};
}

// Centres the window in the bar's height less a gap above and below. In a bar 32 high the band is
// 28: a maximum of 24 gives top 4 and height 24, a minimum of 40 gives top -4 and height 40.
void CCameraToolbar::PlaceInBand(QWidget* window, int x, int width, const ItemSize& size) const {
  if (window == nullptr) return;
  const int bandTop = kGap;
  const int band = height() - 2 * kGap;
  int top = bandTop, itemHeight = band;
  if (size.maximum.height() < band) {
    itemHeight = size.maximum.height();
    top = bandTop + (band - itemHeight) / 2;
  } else if (band < size.minimum.height()) {
    itemHeight = size.minimum.height();
    top = bandTop + (band - itemHeight) / 2;  // overhangs the band
  }
  window->setGeometry(x, top, width, itemHeight);
}

void CCameraToolbar::LayoutBar() {
  std::vector<ICameraToolbarItem*> all = m_items;
  if (m_popup != nullptr) all.insert(all.end(), m_popup->m_items.begin(), m_popup->m_items.end());
  if (all.empty()) {
    // Nothing to overflow: no button, and no empty pop-up left open.
    if (m_overflowButton != nullptr) m_overflowButton->hide();
    if (m_popup != nullptr && m_popup->isVisible()) TogglePopup();
    return;
  }

  std::vector<ItemSize> sizes;
  sizes.reserve(all.size());
  // Starts one gap short because the loop adds a gap per item: three items of 30 need 94, with
  // gaps only between them.
  int needed = -kGap;
  for (ICameraToolbarItem* item : all) {
    // Overflowed items are also moved into the bar here; the pop-up's own Layout afterwards
    // fetches back those that stay there.
    sizes.push_back(PrepareItem(item));
    needed += sizes.back().minimum.width() + kGap;
  }

  const int width = this->width();
  std::size_t kept = all.size();
  // The two outer gaps count too: the three items of 30 fit from width 98 on.
  bool overflow = width < needed + 2 * kGap;
  if (overflow) {
    if (m_overflowButton != nullptr) {
      m_overflowButton->setGeometry(width - kButtonRightInset, (height() - kButtonHeight) / 2, kButtonWidth, kButtonHeight);
      m_overflowButton->show();
      m_overflowButton->raise();
    }
    needed += kButtonReserve;
    // Drops items from the end until the rest fits beside the button. At width 97, 94 + 22 is 116;
    // without the last item it is 84, so two stay, ending at 64, and the button starts at 79.
    do {
      --kept;
      needed -= sizes[kept].minimum.width() + kGap;
    } while (kept > 0 && width < needed);
  } else if (m_overflowButton != nullptr) {
    m_overflowButton->hide();
  }

  // The sequence keeps its order: the first `kept` sit in the bar, the rest in the pop-up.
  m_items.assign(all.begin(), all.begin() + std::ptrdiff_t(kept));
  if (m_popup != nullptr) m_popup->m_items.assign(all.begin() + std::ptrdiff_t(kept), all.end());

  // Room an item may grow into, up to its maximum width. A single item of minimum 30 and maximum
  // 200 in a bar 120 wide has 86 spare and becomes 116, ending one gap before the edge.
  const int spare = overflow ? 0 : width - needed - 2 * kGap;
  int x = kGap;
  for (std::size_t i = 0; i < kept; ++i) {
    const ItemSize& size = sizes[i];
    const int itemWidth = overflow ? size.minimum.width()
                                   : std::min(size.maximum.width(), size.minimum.width() + spare);
    PlaceInBand(all[i]->GetWindow(), x, itemWidth, size);
    x += itemWidth + kGap;
  }
  if (!overflow && m_popup != nullptr && m_popup->isVisible()) TogglePopup();
}

// Stacks the items at their minimum sizes and fits the window around them; an empty pop-up keeps
// its size.
void CCameraToolbar::LayoutPopup() {
  int y = 0, widest = 0;
  for (ICameraToolbarItem* item : m_items) {
    const ItemSize size = PrepareItem(item);
    if (QWidget* window = item->GetWindow()) window->setGeometry(0, y, size.minimum.width(), size.minimum.height());
    y += size.minimum.height();
    widest = std::max(widest, size.minimum.width());
  }
  if (!m_items.empty()) resize(widest, y);
}

void CCameraToolbar::OnCommand(int command) {
  if (m_kind != kBar || m_popup == nullptr) return;
  if (command == kMoreCommand) TogglePopup();
  if (command == kPopupFocusLostCommand) HidePopupUnlessOverButton();
}

// The command comes back through the bar's event and OnCommand to HidePopupUnlessOverButton. A
// pop-up without an owner just hides.
void CCameraToolbar::OnKillFocus() {
  if (m_kind != kPopup || !isVisible()) return;
  if (m_owner != nullptr)
    platform::ui::SendMessage(m_owner, platform::ui::WM_COMMAND, kPopupFocusLostCommand);
  else
    hide();
}

// Keeps the button's state in step with the pop-up, so hide an open pop-up through here. Callers
// make sure that the pop-up exists.
void CCameraToolbar::TogglePopup() {
  if (m_popup->isVisible()) {
    m_popup->hide();
    m_overflowButton->SetState(false);
    m_overflowButton->update();
    return;
  }
  // At the bar's top-right corner, then inside the work area of the screen that holds the
  // overflow button.
  QPoint place = mapToGlobal(QPoint(width(), 0));
  const QSize size = m_popup->size();
  QScreen* screen = QGuiApplication::screenAt(m_overflowButton->mapToGlobal(m_overflowButton->rect().center()));
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->availableGeometry();
    const int right = area.x() + area.width(), bottom = area.y() + area.height();
    if (place.x() < area.x()) place.setX(area.x());
    if (place.y() < area.y()) place.setY(area.y());
    // Right and bottom are tested last and win when the pop-up is larger than the area. With an
    // area of 0 to 1920, a pop-up 200 wide wanted at 1800 moves to 1720.
    if (place.x() + size.width() > right) place.setX(right - size.width());
    if (place.y() + size.height() > bottom) place.setY(bottom - size.height());
  }
  m_popup->move(place);
  m_popup->show();
  m_popup->raise();
  m_popup->activateWindow();
  m_overflowButton->SetState(true);
  m_overflowButton->update();
}

bool CCameraToolbar::CursorOverOverflowButton() const {
  if (m_overflowButton == nullptr || !m_overflowButton->isVisible()) return false;
  return m_overflowButton->rect().contains(m_overflowButton->mapFromGlobal(QCursor::pos()));
}

void CCameraToolbar::HidePopupUnlessOverButton() {
  // A click on the button toggles the pop-up itself; hiding it here would reopen it there.
  if (!m_popup->isVisible() || CursorOverOverflowButton()) return;
  TogglePopup();
}

bool CCameraToolbar::event(QEvent* event) {
  if (const int id = platform::ui::CommandIdOf(event); id >= 0) {
    OnCommand(id);
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

// Only a bar lays out on resize: LayoutPopup itself resizes the pop-up and would be entered again
// from here.
void CCameraToolbar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_kind == kBar) Layout();
}

void CCameraToolbar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToColor(m_background));
}

void CCameraToolbar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The event comes on gaining activation as well as on losing it; isActiveWindow tells the two
  // apart.
  if (event->type() == QEvent::ActivationChange && m_kind == kPopup && !isActiveWindow()) OnKillFocus();
}

/*
 * Lets the user tick and reorder tool-bar items in a list and shows the result at once in a
 * disabled preview bar. Create must succeed first: it takes the items from the loader, copies
 * their details and builds one row for each. Ticks, selections and moves then all end in
 * OnItemChanged, which refills the preview and updates the buttons. Nothing is saved here; GetList
 * hands the current list out, and TakeListAsApplied marks it as the state against which later
 * changes are measured.
 */
#include "windows/CCustomizeToolbarWindow.h"

#include "windows/CCameraToolbar.h"
#include "ToolbarAbi/ToolbarItem.h"
#include "platform/ui/WindowMessages.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// Each row carries the index of its entry in m_infos, so moving rows leaves m_infos as it is.
constexpr int kInfoIndexRole = Qt::UserRole;

}  // namespace

CCustomizeToolbarWindow::CCustomizeToolbarWindow(QWidget* parent, int reserved) : QWidget(parent), m_reserved(reserved) {}

// The preview is also a child widget, so it has to go before QWidget deletes the children, or the
// loader would keep a pointer to a dead bar. With the loader already gone, the bar's own
// destructor ends its items.
CCustomizeToolbarWindow::~CCustomizeToolbarWindow() {
  // The preview bar is the loader's: it ends its items and forgets it.
  if (m_preview != nullptr) {
    if (CToolbarItemLoader* loader = CToolbarItemLoader::Instance())
      loader->DestroyCameraToolbar(m_preview);
    else
      delete m_preview;
    m_preview = nullptr;
  }
}

// False without a loader or when the preview bar cannot be made; in the second case the list
// exists but is empty and not connected.
bool CCustomizeToolbarWindow::Create() {
  CToolbarItemLoader* loader = CToolbarItemLoader::Instance();
  if (loader == nullptr) return false;

  const auto button = [this](const char* text, int command, QRect place) {
    auto* made = new QPushButton(QString::fromUtf8(text), this);
    made->setGeometry(place);
    made->setProperty("command", command);
    QObject::connect(made, &QPushButton::clicked, this, [this, command] { OnCommand(command); });
    return made;
  };
  m_up = button("\u2191", kUpCommand, QRect(280, 0, 80, 22));
  m_down = button("\u2193", kDownCommand, QRect(280, 27, 80, 22));
  m_settings = button("\uFF8C\uFF9F\uFF9B\uFF8A\uFF9F\uFF83\uFF68", kSettingsCommand, QRect(280, 158, 80, 22));
  m_settings->hide();

  m_list = new QListWidget(this);
  m_list->setProperty("controlId", kListId);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setGeometry(0, 0, 270, 180);

  m_preview = loader->CreateCameraToolbar(this, m_reserved);
  if (m_preview == nullptr) return false;
  m_preview->setGeometry(0, 195, 400, 32);
  // The preview only shows the items; disabling it keeps them from being operated.
  m_preview->setEnabled(false);
  m_preview->show();

  for (int index = 0, count = loader->GetItemCount(); index < count; ++index) {
    CToolbarItemLoader::ItemInfo info;
    if (!loader->GetItemInfo(index, &info)) continue;
    auto* entry = new QListWidgetItem(QString::fromStdWString(info.name));
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Not the loader's index: entries without details are skipped above, so the two can drift
    // apart.
    entry->setData(kInfoIndexRole, int(m_infos.size()));
    entry->setCheckState(info.shown ? Qt::Checked : Qt::Unchecked);
    m_list->addItem(entry);
    m_infos.push_back(std::move(info));
  }
  // A tick or a new selection: the list changed.
  QObject::connect(m_list, &QListWidget::itemChanged, this, [this] { OnItemChanged(); });
  // Connected only after the rows are in, so that filling the list does not refill the preview row
  // by row.
  QObject::connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { OnItemChanged(); });

  // Makes the loaded list the starting point, so the host's buttons are disabled until something
  // changes.
  TakeListAsApplied();
  return true;
}

// Gives ids and ticks in row order, unticked rows included; before Create the result is empty.
void CCustomizeToolbarWindow::GetList(std::vector<CToolbarItemLoader::ItemSetting>& out) const {
  out.clear();
  if (m_list == nullptr) return;
  for (int row = 0; row < m_list->count(); ++row) {
    if (const CToolbarItemLoader::ItemInfo* info = InfoOfRow(row))
      out.push_back({info->id, m_list->item(row)->checkState() == Qt::Checked});
  }
}

// The host's buttons are enabled only while the list differs from the applied one. They are held
// by QPointer, so null or a button destroyed earlier is passed over.
void CCustomizeToolbarWindow::SetHostButtons(QWidget* first, QWidget* second) {
  m_hostButtons[0] = first;
  m_hostButtons[1] = second;
  UpdateButtons();
}

void CCustomizeToolbarWindow::TakeListAsApplied() {
  GetList(m_lastApplied);
  UpdateButtons();
}

void CCustomizeToolbarWindow::OnCommand(int command) {
  if (m_list == nullptr) return;
  if (command == kUpCommand) MoveSelected(-1);
  if (command == kDownCommand) MoveSelected(+1);
  if (command == kSettingsCommand) {
    const CToolbarItemLoader::ItemInfo* info = InfoOfRow(SelectedRow());
    CToolbarItemLoader* loader = CToolbarItemLoader::Instance();
    // The attribute is tested here as well as in UpdateButtons, since event also delivers commands
    // that no button sent.
    if (info != nullptr && (info->attribute & ToolbarAbi::kAttributeHasSettings) != 0 && loader != nullptr)
      loader->InvokeItemSettings(this, info->id, m_reserved);
  }
}

void CCustomizeToolbarWindow::OnItemChanged() {
  // In the middle of a move the row is missing from the list; a refill then would destroy its
  // preview item and create it anew.
  if (m_moving) return;
  CToolbarItemLoader* loader = CToolbarItemLoader::Instance();
  if (loader != nullptr && m_preview != nullptr) {
    std::vector<CToolbarItemLoader::ItemSetting> list;
    GetList(list);
    std::vector<int> ticked;
    for (const CToolbarItemLoader::ItemSetting& item : list)
      if (item.shown) ticked.push_back(item.id);
    // Passes ticked ids in row order: rows 5 ticked, 7 unticked and 9 ticked give {5, 9}, and the
    // preview's item 7 is destroyed.
    loader->FillToolbar(m_preview, m_reserved, &ticked);
  }
  UpdateButtons();
}

void CCustomizeToolbarWindow::MoveSelected(int step) {
  const int row = SelectedRow();
  const int target = row + step;
  // The test of row comes first: without a selection a step down would give target 0, and without
  // a list count must not be called.
  if (row < 0 || target < 0 || target >= m_list->count()) return;
  {
    // One change for the whole move, told once it is done.
    m_moving = true;
    QListWidgetItem* entry = m_list->takeItem(row);
    // The target is right in both directions, as the row was taken out first: A, B, C with A moved
    // down becomes B, C and then B, A, C. Between the two calls the entry belongs to this method.
    m_list->insertItem(target, entry);
    m_list->clearSelection();
    m_list->setCurrentItem(entry, QItemSelectionModel::ClearAndSelect);
    m_moving = false;
  }
  OnItemChanged();
}

int CCustomizeToolbarWindow::SelectedRow() const {
  if (m_list == nullptr) return -1;
  const QList<QListWidgetItem*> selected = m_list->selectedItems();
  return selected.isEmpty() ? -1 : m_list->row(selected.front());
}

// The pointer stays good after Create, the only place where m_infos grows.
const CToolbarItemLoader::ItemInfo* CCustomizeToolbarWindow::InfoOfRow(int row) const {
  if (m_list == nullptr || row < 0 || row >= m_list->count()) return nullptr;
  const int index = m_list->item(row)->data(kInfoIndexRole).toInt();
  return index >= 0 && std::size_t(index) < m_infos.size() ? &m_infos[std::size_t(index)] : nullptr;
}

void CCustomizeToolbarWindow::UpdateButtons() {
  // Covers the three buttons too, since Create makes them before the list.
  if (m_list == nullptr) return;
  const int row = SelectedRow();
  m_up->setEnabled(row > 0);
  m_down->setEnabled(row >= 0 && row < m_list->count() - 1);
  const CToolbarItemLoader::ItemInfo* info = InfoOfRow(row);
  m_settings->setEnabled(info != nullptr && (info->attribute & ToolbarAbi::kAttributeHasSettings) != 0);
  std::vector<CToolbarItemLoader::ItemSetting> list;
  GetList(list);
  // Order counts as well as ticks, and undoing a change by hand makes the lists equal again and
  // disables the host's buttons.
  const bool changed = list != m_lastApplied;
  for (const QPointer<QWidget>& host : m_hostButtons)
    if (host) host->setEnabled(changed);
}

bool CCustomizeToolbarWindow::event(QEvent* event) {
  if (const int id = platform::ui::CommandIdOf(event); id >= 0) {
    OnCommand(id);
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

/*
 * Turns what the record parsers find into a camera list and a date, hour and time tree, and turns
 * clicks in them into selections. Parser threads store each find in the camera vector, the queues
 * or the time index under a lock and then post a number; OnMessage runs the matching handler on
 * the window's side, which takes the data out and inserts items. A choice travels the other way,
 * through calls into the record information, and comes back as OnCameraSelected or
 * OnDateTimeSelected. Keys tie the two sides together: 20240105 names a date item, 2024010513 an
 * hour, and seventeen digits down to the milliseconds a time. Store before posting, and release
 * the selector lock before calling the record information or any helper that takes that lock
 * itself.
 */
#include "selector/CRecordSelectorWnd.h"

#include <QApplication>
#include <QCollator>
#include <QCursor>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <set>

#include "windows/PlayerImages.h"
#include "index/CTriggerEventReader.h"
#include "index/IndexKinds.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/ui/WaitCursor.h"
#include "export/CAviFileCreater.h"
#include "base/CDirOperation.h"
#include "widgets/CGdiplusBtn.h"
#include "widgets/CMessageBox.h"
#include "widgets/CProgressWnd.h"
#include "base/CResourceText.h"
#include "base/UiTextFormat.h"

namespace {

const QColor kBackground(68, 68, 68);
const QColor kLabelText(200, 200, 200);

// Numbers of the texts in CResourceText. The date, hour and seconds texts are more than
// decoration: the digits of finished labels are read back by position in OnTreeSelChanged and
// DoExportAvi, so a changed text must keep those positions.
constexpr int kTextFolderButton = 106020, kTextButtonLayout = 106021, kTextCameraLabel = 106022,
              kTextDateLabel = 106023, kTextFolderTitle = 106025, kTextKindColumn = 106026,
              kTextNameColumn = 106027, kTextBasic = 106028, kTextEvent = 106029, kTextOtherKind = 106030,
              kTextDate = 106031, kTextHour = 106032, kTextSeconds = 106033, kTextTriggerEvent = 106036,
              kTextExportMenu = 106100, kTextExporting = 106109, kTextUnexpected = 106118, kTextFont = 105080,
              kTextCancel = 105003, kTextCancelLayout = 105007;

// Looked for one level below a date folder; without it a date of trigger events gets no item in
// InsertDateItem.
constexpr wchar_t kTriggerIndexName[] = L"triggerEventInfo.dat";

std::wstring Text(int id) { return CResourceText::GetInstance()->LoadText(id); }
QString QText(int id) { return QString::fromStdWString(Text(id)); }

// The integer value of count characters at position at (0 past the end or without digits).
int Number(const std::wstring& text, std::size_t at, std::size_t count) {
  // Without this test substr would throw for a position past the end, which happens regularly: a
  // slot label such as 05分 has no seconds at position 3 and must give 0. Base 10 is stated so that
  // 08 and 09 are not taken for octal, and parsing stops at the first character that is not a
  // digit.
  if (at >= text.size()) return 0;
  return static_cast<int>(std::wcstol(text.substr(at, count).c_str(), nullptr, 10));
}

// Takes up to seven ints, so the format may hold integer conversions alone; arguments beyond those
// it names are ignored. The result must fit 63 characters.
std::wstring Format(const wchar_t* format, int a, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0, int g = 0) {
  wchar_t text[64];
  std::swprintf(text, 64, format, a, b, c, d, e, f, g);
  return text;
}

// "%d%02d%02d%02d%02d%02d%03d": the key of a time item.
std::wstring TimeItemKey(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
  // With 2024, 1, 5, 13, 5, 7, 123 this gives 20240105130507123. The first eight characters are
  // the date item's key and the first ten the hour item's, which other methods rely on when they
  // cut or compare keys.
  return Format(L"%d%02d%02d%02d%02d%02d%03d", year, month, day, hour, minute, second, milliseconds);
}

std::wstring LabelOf(const QTreeWidgetItem* item) { return item ? item->text(0).toStdWString() : std::wstring(); }
// Gives 0 for no item, which is none of the ItemLevel values, so callers can test the level
// without a null check first.
int LevelOf(const QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toInt() : 0; }

// A failure of the export whose text is shown as it stands.
struct CExportError {
  // Lets OnExportAvi tell a failure that the export job has described from any other exception,
  // which gets the general text.
  std::wstring text;
};

QCollator& TextCollator() {
  // Used by the camera sort and by InsertItem, so both lists follow the same order.
  static QCollator collator;  // the text order of the user's locale; nothing process-wide changes
  return collator;
}

// A list operation of the record information; its calendar failures count as an empty answer.
template <class Call>
auto Quietly(Call call) -> decltype(call()) {
  // Covers exceptions derived from std::exception and no others. The result type must be
  // default-constructible, since that value stands for a failed call; callers with no use for a
  // result return 0 from their lambda.
  try {
    return call();
  } catch (const std::exception&) {  // ATL::CAtlException among them
  }
  return decltype(call())();
}

}  // namespace

CRecordSelectorWnd::CRecordSelectorWnd(QWidget* parent)
    : QWidget(parent), m_messages([this](const platform::ui::Message& message) { OnMessage(message); }) {
  // No camera yet: number -1 and kind none make the first camera the user picks differ from the
  // current one, which OnCameraItemChanged requires before it selects anything.
  m_currentCamera.number = -1;
  m_currentCamera.recordKind = IndexRecordKind::kNone;
  // Promises Qt that every pixel is painted here, so the background is not erased first;
  // paintEvent keeps the promise by filling the whole rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(276, 660);  // the main dialog gives the panel its size

  m_cameraList = new QTreeWidget(this);
  m_cameraList->setObjectName(QStringLiteral("cameraList"));
  m_cameraList->setRootIsDecorated(false);
  m_cameraList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_cameraList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_cameraList->setColumnCount(2);
  m_cameraList->setHeaderLabels({QText(kTextKindColumn), QText(kTextNameColumn)});
  m_cameraList->header()->setSectionsClickable(true);
  // Otherwise Qt would stretch the name column itself and override the width set at the end of the
  // constructor.
  m_cameraList->header()->setStretchLastSection(false);
  m_tree = new QTreeWidget(this);
  m_tree->setObjectName(QStringLiteral("dateTree"));
  m_tree->setHeaderHidden(true);
  m_tree->setColumnCount(1);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  // Needed for the customContextMenuRequested signal connected below; with the default policy the
  // tree would not emit it.
  m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
  m_folderEdit = new QLineEdit(this);
  m_folderEdit->setReadOnly(true);
  m_cameraLabel = new QLabel(this);
  m_dateLabel = new QLabel(this);

  // Texts, the folder button with its images, shape and caption.
  m_cameraLabel->setText(QText(kTextCameraLabel));
  m_dateLabel->setText(QText(kTextDateLabel));
  m_folderButton = new CGdiplusBtn(CGdiplusBtn::BMPBTN_HOVER | CGdiplusBtn::BMPBTN_AUTOSIZE, this);
  m_folderButton->setObjectName(QStringLiteral("folderButton"));
  m_folderButton->setText(QText(kTextFolderButton));
  RegisterPlayerImages();
  m_folderButton->SetImages(QStringLiteral("PNG"), 1000, 1001, 1003, 1002);
  m_folderButton->SetShapeRegion(kBackground.rgb(), kBackground);
  m_folderButton->SetCaptionFromSpec(QText(kTextFolderButton), QText(kTextFont), QText(kTextButtonLayout));


  // Colours: grey labels on the panel's background, black on white in the folder edit.
  QPalette labels = m_cameraLabel->palette();
  labels.setColor(QPalette::WindowText, kLabelText);
  m_cameraLabel->setPalette(labels);
  m_dateLabel->setPalette(labels);
  QPalette edit = m_folderEdit->palette();
  edit.setColor(QPalette::Text, Qt::black);
  edit.setColor(QPalette::Base, Qt::white);
  m_folderEdit->setPalette(edit);

  connect(m_folderButton, &QAbstractButton::clicked, this, [this] { OnChooseFolder(); });
  connect(m_cameraList, &QTreeWidget::itemSelectionChanged, this, [this] { OnCameraItemChanged(); });
  connect(m_cameraList->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    // As the sortable list: the sorted column reverses, another one sorts ascending.
    m_sortDescending = column == m_sortColumn ? !m_sortDescending : false;
    m_sortColumn = column;
    SortCameraList();
  });
  connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { OnTreeSelChanged(); });
  connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { OnTreeRightClick(at); });

  if (parent != nullptr) move((parent->width() - width()) / 2, (parent->height() - height()) / 2);
  // Qt holds back the resize event of a widget that is not shown yet, so the first layout is done
  // by hand. It must come after all controls exist, and before the column widths, which are taken
  // from the list's laid-out size.
  LayoutControls(width(), height());
  // Camera columns: the kind 80 wide, the name taking the rest of the list's client width.
  m_cameraList->setColumnWidth(0, 80);
  const int edge = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // With the panel 276 wide the list is 256 wide; its frame, the 80 of the kind column and room
  // for a vertical scroll bar come off that. A result of zero or less leaves Qt's own width in
  // place.
  const int nameWidth = m_cameraList->contentsRect().width() - 80 - 2 * edge - scroll;
  if (nameWidth > 0) m_cameraList->setColumnWidth(1, nameWidth);
}

CRecordSelectorWnd::~CRecordSelectorWnd() {
  // The record information is not owned but is called here, so it must outlive this window.
  if (m_info != nullptr) m_info->RemoveListener(this);
}

void CRecordSelectorWnd::SetCameraRecordInfo(CCameraRecordInfo* info) {
  // The destructor leaves the object kept here and no earlier one, which is why this is meant to
  // be called once.
  m_info = info;
  if (m_info != nullptr) m_info->AddListener(this);
}

// Replaces the whole set. A member left empty is no error: each caller tests its function and
// falls back to the real dialog.
void CRecordSelectorWnd::SetDialogs(Dialogs dialogs) { m_dialogs = std::move(dialogs); }

QTreeWidgetItem* CRecordSelectorWnd::ItemOf(const std::wstring& key) const {
  // The lock is not recursive, so this and the other locking getters, HasItem and CurrentCamera
  // among them, must not be called while the selector lock is held.
  std::lock_guard<std::mutex> held(m_lock);
  const auto found = m_items.find(key);
  return found == m_items.end() ? nullptr : found->second;
}

bool CRecordSelectorWnd::HasItem(const std::wstring& key) const { return ItemOf(key) != nullptr; }

CameraRecordEntry CRecordSelectorWnd::CurrentCamera() const {
  std::lock_guard<std::mutex> held(m_lock);
  return m_currentCamera;
}

RecordTimeIndex CRecordSelectorWnd::TimeIndex() const {
  std::lock_guard<std::mutex> held(m_lock);
  // A full copy, so the caller can walk it while parser threads go on changing the index.
  return m_index;
}

std::wstring CRecordSelectorWnd::ActedKey() const {
  std::lock_guard<std::mutex> held(m_lock);
  return m_actedKey;
}

std::wstring CRecordSelectorWnd::SelectionKey() const {
  std::lock_guard<std::mutex> held(m_lock);
  return m_selectionKey;
}

std::wstring CRecordSelectorWnd::SafeFileName(std::wstring name) {
  static const std::pair<wchar_t, wchar_t> kReplacements[] = {
      {L':', L'\uFF1A'}, {L'/', L'\uFF0F'}, {L'\\', L'\uFFE5'}, {L'?', L'\uFF1F'}, {L'*', L'\uFF0A'},
      {L'"', L'\u201D'}, {L'<', L'\uFF1C'}, {L'>', L'\uFF1E'}, {L'|', L'\uFF5C'}};
  // Each character is replaced by exactly one other, so the length stays the same: Hall:1/2
  // becomes Hall：1／2. DoExportAvi passes both the file name and the camera name on in this form.
  for (const auto& [from, to] : kReplacements) std::replace(name.begin(), name.end(), from, to);
  return name;
}

std::wstring CRecordSelectorWnd::MakeSelectionKey(int year, int month, int day, int hour, int minute, int second,
                                                  int fraction) {
  std::wstring key = Format(L"%04d%02d%02d%02d%02d%02d%03d", year, month, day, hour, minute, second, fraction);
  // Unset parts arrive as -1. An hour choice of 2024, 1, 5, 13, -1, 0, 0 prints as
  // 2024010513-100000 and is cut to 2024010513, the key of the hour item; with the hour unset too,
  // 20240105 remains, the key of the date item. The search starts at 1 so that a sign in front of
  // the year cuts nothing.
  const std::size_t cut = key.find(L"-1", 1);
  if (cut != std::wstring::npos) key.resize(cut);
  return key;
}

// ---- Listener -------------------------------------------------------------------------------

void CRecordSelectorWnd::OnCameraFound(CameraRecordEntry entry) {
  std::size_t index = 0;
  {
    std::lock_guard<std::mutex> held(m_lock);
    m_cameras.push_back(std::move(entry));
    // The position is posted instead of the entry. It stays valid because the vector only grows
    // until OpenFolder empties it.
    index = m_cameras.size() - 1;
  }
  m_messages.Handle().Post(WM_SELECTOR_CAMERA_ADDED, index, 0);
}

void CRecordSelectorWnd::OnDateFound(std::wstring date) {
  {
    std::lock_guard<std::mutex> held(m_dateQueueLock);
    m_dateQueue.push_back(std::move(date));
  }
  m_messages.Handle().Post(WM_SELECTOR_DATES, 0, 0);
}

void CRecordSelectorWnd::OnTimeFound(std::wstring date, std::wstring time) {
  {
    std::lock_guard<std::mutex> held(m_timeQueueLock);
    // Copied, not moved, because both strings are read again below.
    m_timeQueue.emplace_back(date, time);
  }
  const int hour = Number(time, 0, 2);
  const int day = Number(date, 0, 8);
  bool dateShown = false;
  {
    std::lock_guard<std::mutex> held(m_lock);
    // The hour enters the index before the notice is posted, so OnHoursAdded finds it there even
    // if it runs at once.
    m_index.AddHour(day, hour);
    dateShown = m_items.count(date) != 0;
  }
  // A time can be reported for a date the tree does not show yet. Queueing the date as well may
  // bring it twice; OnDatesAdded skips a date that already has an item.
  if (!dateShown) OnDateFound(date);
  m_messages.Handle().Post(WM_SELECTOR_HOURS, 0, 0);
}

void CRecordSelectorWnd::OnFileFound(RecordFileEntry entry) {
  // The notice's key path ends in the hour's "YYYYMMDD/hh".
  if (entry.path.size() < 11 || m_info == nullptr) return;
  // The last eleven characters, 20240105/13 for example, give the date at 0 to 7, the separator at
  // 8 and the hour at 9 and 10.
  const std::wstring tail = entry.path.substr(entry.path.size() - 11);
  const std::wstring date = tail.substr(0, 8);
  const int hour = Number(tail, 9, 2);
  // Read without the selector lock: on the parser's own worker the call never waits (an hour
  // not done yet comes back empty, and its job's notice follows).
  const std::vector<RecordFileEntry> files = Quietly([&] {
    return m_info->GetFileList(Number(date, 0, 4), Number(date, 4, 2), Number(date, 6, 2), hour, -1, false);
  });
  std::vector<RecordTimeIndex::TimesNotice> notices;
  {
    // Kind and index are read and changed under one lock, so the files are entered by the kind of
    // the camera that is current at that moment.
    std::lock_guard<std::mutex> held(m_lock);
    notices = m_index.EnterFiles(m_currentCamera.recordKind, files);
  }
  for (const auto& [first, second] : notices)
    m_messages.Handle().Post(WM_SELECTOR_TIMES, static_cast<std::uintptr_t>(first), static_cast<std::intptr_t>(second));
}

void CRecordSelectorWnd::OnCameraSelected(CameraRecordEntry entry) {
  {
    std::lock_guard<std::mutex> held(m_lock);
    // Stored before the post, because OnCameraChanged reads the camera from here and not from the
    // message.
    m_currentCamera = std::move(entry);
  }
  m_messages.Handle().Post(WM_SELECTOR_CAMERA_CHANGED, 0, 0);
}

void CRecordSelectorWnd::OnDateTimeSelected(int year, int month, int day, int hour, int minute, int second,
                                            int fraction) {
  // Called inside the record information's lock: store and post only.
  const std::wstring key = MakeSelectionKey(year, month, day, hour, minute, second, fraction);
  bool changed = false;
  {
    std::lock_guard<std::mutex> held(m_lock);
    m_selectionKey = key;
    // Keeps the tree's own choices from coming back. A click on a date sets the acted key to
    // 20240105 before it calls SetSelectedTime; the notice then carries the same key and nothing
    // is posted.
    changed = key != m_actedKey;
  }
  if (changed) m_messages.Handle().Post(WM_SELECTOR_TIME_CHANGED, 0, 0);
}

// The tree keeps its current item when the selection is cleared.
void CRecordSelectorWnd::OnSelectionCleared() {}

// ---- Window ---------------------------------------------------------------------------------

void CRecordSelectorWnd::OnMessage(const platform::ui::Message& message) {
  // The date and hour handlers empty their whole queue in one run, so later notices of the same
  // kind may find nothing to do. If one of them throws midway, what is still queued waits for the
  // next notice.
  try {
    switch (message.number) {
      case WM_SELECTOR_CAMERA_ADDED: OnCameraAdded(message.wParam); break;
      case WM_SELECTOR_DATES: OnDatesAdded(); break;
      case WM_SELECTOR_HOURS: OnHoursAdded(); break;
      case WM_SELECTOR_TIMES: OnTimesAdded(message.wParam, message.lParam); break;
      case WM_SELECTOR_CAMERA_CHANGED: OnCameraChanged(); break;
      case WM_SELECTOR_TIME_CHANGED: OnSelectedTimeChanged(); break;
      default: break;
    }
  } catch (...) {
    // Nothing leaves a handler; the notice is dropped.
  }
}

void CRecordSelectorWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls(event->size().width(), event->size().height());
}

void CRecordSelectorWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
}

void CRecordSelectorWnd::LayoutControls(int cx, int cy) {
  const int w = m_folderButton->width();
  m_folderButton->setGeometry((cx - w) / 2, 10, w, 25);
  m_folderEdit->setGeometry(10, 45, cx - 20, 25);
  m_cameraLabel->setGeometry(10, 80, cx - 20, 15);
  m_cameraList->setGeometry(10, 98, cx - 20, 150);
  m_dateLabel->setGeometry(10, 258, cx - 20, 15);
  // The tree starts at 276 and leaves 10 below it, hence 286: a panel 660 high gives it 374. A
  // panel lower than that sum gives 0 instead of a negative height.
  m_tree->setGeometry(10, 276, cx - 20, std::max(0, cy - 286));
}

// ---- Camera list ----------------------------------------------------------------------------

void CRecordSelectorWnd::OnCameraAdded(std::size_t index) {
  CameraRecordEntry entry;
  {
    std::lock_guard<std::mutex> held(m_lock);
    // The vector may have been emptied since the notice was posted.
    if (index >= m_cameras.size()) return;
    // Copied so that the row can be built without the lock.
    entry = m_cameras[index];
  }
  int kindText = kTextOtherKind;
  if (entry.recordKind == IndexRecordKind::kBasic)
    kindText = kTextBasic;
  else if (entry.recordKind == IndexRecordKind::kEvent)
    kindText = kTextEvent;
  else if (entry.recordKind == IndexRecordKind::kTriggerEvent)
    kindText = kTextTriggerEvent;
  auto* row = new QTreeWidgetItem({QText(kindText), QString::fromStdWString(entry.name)});
  // Rows are sorted and so do not follow the order of the vector; the camera number kept in the
  // row is what leads back to the entry.
  row->setData(0, Qt::UserRole, entry.number);
  {
    // Adding the row must not look like a choice by the user and run OnCameraItemChanged.
    const QSignalBlocker quiet(m_cameraList);
    m_cameraList->addTopLevelItem(row);
  }
  // By the name ascending, then by the kind descending (equal kinds keep their name order).
  m_sortColumn = 1;
  m_sortDescending = false;
  SortCameraList();
  // This second pass relies on the stable sort: rows of equal kind keep the name order of the
  // first pass. The two passes run for each arriving camera and so replace an order the user has
  // set by a header click.
  m_sortColumn = 0;
  m_sortDescending = true;
  SortCameraList();
}

void CRecordSelectorWnd::SortCameraList() {
  if (m_sortColumn < 0) return;
  // Taking rows out and putting them back changes the selection several times; unblocked, each
  // change could select a camera in the record information.
  const QSignalBlocker quiet(m_cameraList);
  QTreeWidgetItem* selected = m_cameraList->currentItem();
  const QList<QTreeWidgetItem*> chosen = m_cameraList->selectedItems();
  std::vector<QTreeWidgetItem*> rows;
  while (m_cameraList->topLevelItemCount() > 0) rows.push_back(m_cameraList->takeTopLevelItem(0));
  const int column = m_sortColumn;
  const bool descending = m_sortDescending;
  // The comparison must be strict in both directions, so equal texts give false either way; that
  // also keeps equal rows in their former order when descending.
  std::stable_sort(rows.begin(), rows.end(), [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    const int order = TextCollator().compare(a->text(column), b->text(column));
    return descending ? order > 0 : order < 0;
  });
  for (QTreeWidgetItem* row : rows) m_cameraList->addTopLevelItem(row);
  // Rows lose their selected state when they leave the list, so the current row and the selection
  // are both put back.
  if (selected != nullptr) m_cameraList->setCurrentItem(selected);
  for (QTreeWidgetItem* row : chosen) row->setSelected(true);
}

void CRecordSelectorWnd::OnCameraItemChanged() {
  const QList<QTreeWidgetItem*> chosen = m_cameraList->selectedItems();
  if (chosen.isEmpty()) return;
  const int number = chosen.front()->data(0, Qt::UserRole).toInt();
  std::optional<CameraRecordEntry> entry;
  bool differs = false;
  {
    std::lock_guard<std::mutex> held(m_lock);
    for (const CameraRecordEntry& camera : m_cameras)
      if (camera.number == number) entry = camera;  // the last one wins
    if (entry)
      differs = entry->number != m_currentCamera.number || entry->recordKind != m_currentCamera.recordKind;
  }
  // Selecting the current camera again would empty the tree and read everything anew, so number
  // and kind must differ in at least one.
  if (!entry || !differs) return;
  ClearTree();
  // Called after the lock is released: the record information may call OnCameraSelected, which
  // takes the selector lock.
  if (m_info != nullptr) Quietly([&] { m_info->SelectCamera(*entry); return 0; });
}

void CRecordSelectorWnd::OnCameraChanged() {
  // Emptied here as well, because a camera can be selected through the record information without
  // a click in this list.
  ClearTree();
  const CameraRecordEntry camera = CurrentCamera();
  // The returned list is not used; dates enter the tree through OnDateFound and its queue.
  if (m_info != nullptr) Quietly([&] { return m_info->GetDateList(camera, true); });
}

// ---- Tree -----------------------------------------------------------------------------------

void CRecordSelectorWnd::ClearTree() {
  // Deleting items can change the current one and so call OnTreeSelChanged, which must not take
  // this for a choice and write it to the record information.
  m_clearing = true;
  m_clickedItem = m_clickedParent = nullptr;
  {
    // The map goes with the items, so that it never names a deleted one.
    std::lock_guard<std::mutex> held(m_lock);
    m_items.clear();
    m_index.Clear();
  }
  m_tree->clear();
  m_clearing = false;
}

QTreeWidgetItem* CRecordSelectorWnd::InsertItem(QTreeWidgetItem* parent, const QString& label, int level,
                                                const std::wstring& key) {
  auto* item = new QTreeWidgetItem({label});
  item->setData(0, Qt::UserRole, level);
  // At its sorted place among its siblings by label.
  const int count = parent ? parent->childCount() : m_tree->topLevelItemCount();
  int at = 0;
  while (at < count) {
    const QTreeWidgetItem* sibling = parent ? parent->child(at) : m_tree->topLevelItem(at);
    // Breaking at strictly smaller places a new item after siblings with the same label.
    if (TextCollator().compare(label, sibling->text(0)) < 0) break;
    ++at;
  }
  if (parent)
    parent->insertChild(at, item);
  else
    m_tree->insertTopLevelItem(at, item);
  std::lock_guard<std::mutex> held(m_lock);
  // The key must be new. A key already in the map would be pointed at the new item, and the
  // earlier one would stay in the tree with no key leading to it.
  m_items[key] = item;
  return item;
}

QString CRecordSelectorWnd::DateLabelOf(const std::wstring& date) const {
  const std::wstring format = Text(kTextDate);
  // The date must have eight digits, which the callers check before they come here: 20240105 gives
  // 2024, 01 and 05. The finished label must keep the year at 0, the month at 5 and the day at 8,
  // as in 2024年01月05日, because clicks and the export read it back.
  const std::wstring year = date.substr(0, 4), month = date.substr(4, 2), day = date.substr(6, 2);
  const auto label = shell::FormatUiText(format, {year, month, day});
  return QString::fromStdWString(label ? *label : format);  // a text that does not fit is shown as it stands
}

QString CRecordSelectorWnd::HourLabelOf(int hour) const {
  // The label must begin with the hour, which is read back from its first two characters; a single
  // digit followed by text still gives the right number.
  const std::wstring format = Text(kTextHour);
  const auto label = shell::FormatUiText(format, {hour});
  return QString::fromStdWString(label ? *label : format);
}

std::wstring CRecordSelectorWnd::DateFolderOf(const std::wstring& date, const CameraRecordEntry& camera) const {
  // For 20240105 the native layout gives 20240105 and the export layout 2024年/01月05日. With another
  // layout the part stays empty and the camera folder itself is named.
  std::wstring part;
  const std::wstring year = date.substr(0, 4), month = date.substr(4, 2), day = date.substr(6, 2);
  if (camera.folderLayout == FolderLayout::kNative)
    part = year + month + day;
  else if (camera.folderLayout == FolderLayout::kExport)
    part = year + L"年/" + month + L"月" + day + L"日";
  return camera.cameraFolder + L"/" + part;
}

void CRecordSelectorWnd::InsertDateItem(const std::wstring& date, const CameraRecordEntry& camera) {
  if (camera.recordKind == IndexRecordKind::kTriggerEvent &&
      !HasTriggerEventInfo(DateFolderOf(date, camera), kTriggerIndexName))
    return;
  InsertItem(nullptr, DateLabelOf(date), kDateItem, date);
}

void CRecordSelectorWnd::InsertHourItem(const std::wstring& date, int hour, const CameraRecordEntry& camera) {
  // Returns without a word when the date has no item or a trigger-event hour has no events, so
  // callers that need the hour item must look it up again.
  QTreeWidgetItem* dateItem = ItemOf(date);
  if (dateItem == nullptr) return;
  if (camera.recordKind == IndexRecordKind::kTriggerEvent &&
      CountTriggerEvents(Number(date, 0, 4), Number(date, 4, 2), Number(date, 6, 2), hour) < 1)
    return;
  InsertItem(dateItem, HourLabelOf(hour), kHourItem, date + Format(L"%02d", hour));
  std::lock_guard<std::mutex> held(m_lock);
  // Puts the hour into the index too, so that index and tree agree on it.
  m_index.AddHour(Number(date, 0, 8), hour);
}

void CRecordSelectorWnd::OnDatesAdded() {
  const CameraRecordEntry camera = CurrentCamera();
  for (;;) {
    std::wstring date;
    {
      std::lock_guard<std::mutex> held(m_dateQueueLock);
      // The lock is held for one removal at a time, so a parser thread can go on queueing while
      // items are built.
      if (m_dateQueue.empty()) break;
      date = std::move(m_dateQueue.front());
      m_dateQueue.pop_front();
    }
    // DateLabelOf and DateFolderOf cut the date at fixed positions, so a shorter one is dropped
    // before it reaches them.
    if (date.size() < 8 || HasItem(date)) continue;
    InsertDateItem(date, camera);
  }
}

void CRecordSelectorWnd::OnHoursAdded() {
  const CameraRecordEntry camera = CurrentCamera();
  const bool trigger = camera.recordKind == IndexRecordKind::kTriggerEvent;
  for (;;) {
    std::pair<std::wstring, std::wstring> pair;
    {
      std::lock_guard<std::mutex> held(m_timeQueueLock);
      if (m_timeQueue.empty()) break;
      pair = std::move(m_timeQueue.front());
      m_timeQueue.pop_front();
    }
    const std::wstring& date = pair.first;
    if (date.size() < 8) continue;
    if (HasItem(date + pair.second.substr(0, 2))) continue;
    const int year = Number(date, 0, 4), month = Number(date, 4, 2), day = Number(date, 6, 2);
    // A trigger-event date gets its item through this hour only if the hour has events; otherwise
    // no date item exists and the entry ends at the test below.
    if (!HasItem(date) && (!trigger || CountTriggerEvents(year, month, day, Number(pair.second, 0, 2)) >= 1))
      InsertItem(nullptr, DateLabelOf(date), kDateItem, date);
    QTreeWidgetItem* dateItem = ItemOf(date);
    std::vector<int> hours;
    {
      std::lock_guard<std::mutex> held(m_lock);
      if (dateItem == nullptr || !m_index.HasDate(Number(date, 0, 8))) continue;
      // Takes every hour the index has for the date, not just the one queued, so entries that
      // follow for the same date mostly find their hour shown.
      hours = m_index.HoursOf(Number(date, 0, 8));
    }
    for (const int hour : hours) {
      const std::wstring key = date + Format(L"%02d", hour);
      if (HasItem(key)) continue;
      if (!trigger || CountTriggerEvents(year, month, day, hour) >= 1)
        InsertItem(dateItem, HourLabelOf(hour), kHourItem, key);
      // The user chose this date before its hours were read; it opens as they arrive.
      if (date == ActedKey()) dateItem->setExpanded(true);
    }
  }
}

void CRecordSelectorWnd::OnTimesAdded(std::uintptr_t wParam, std::intptr_t lParam) {
  const platform::CWaitCursor wait;
  // The set merges the two keys when they are equal, so no hour is worked through twice.
  std::set<std::wstring> keys;
  // A key such as 2024010513 still fits an int, as all dates do through the year 2147. The width
  // of ten pads shorter values, so cutting at position 8 is valid for them too.
  if (wParam != 0) keys.insert(Format(L"%10d", static_cast<int>(wParam)));
  if (lParam > 0) keys.insert(Format(L"%10d", static_cast<int>(lParam)));
  const CameraRecordEntry camera = CurrentCamera();
  const int kind = camera.recordKind;
  const bool slotKind = RecordTimeIndex::IsSlotKind(kind);
  const bool trigger = kind == IndexRecordKind::kTriggerEvent;
  for (const std::wstring& k : keys) {
    const std::wstring date = k.substr(0, 8);
    const int d = Number(k, 0, 8), h = Number(k, 8, 2);
    RecordTimeIndex::Hour spans;
    bool hourKnown = false;
    {
      std::lock_guard<std::mutex> held(m_lock);
      if (!m_index.HasDate(d)) continue;
      if (const RecordTimeIndex::Hour* found = m_index.FindHour(d, h)) {
        // Copied because the loop below inserts items and reads keys, which takes the same lock,
        // and because parser threads may change the index meanwhile.
        spans = *found;
        hourKnown = true;
      }
    }
    if (!hourKnown) {
      // The date is indexed but this hour is not: just the hour item is made, as there are no
      // spans to show.
      InsertHourItem(date, h, camera);
      continue;
    }
    for (const auto& [spanKey, span] : spans) {
      std::tm t{};
      if (!platform::LocalTime64(slotKind ? span.begin : span.eventTime, &t)) continue;
      // A slot item stands for the five-minute mark at or below the start: a span that begins at
      // 13:07:30 gets minute 5 and the key 20240105130500000.
      const int minute = slotKind ? t.tm_min - t.tm_min % 5 : t.tm_min;
      const int second = slotKind ? 0 : t.tm_sec;
      const int milliseconds = slotKind ? 0 : span.eventMilliseconds;
      const std::wstring timeKey =
          TimeItemKey(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, minute, second, milliseconds);
      if (HasItem(timeKey)) continue;
      // Taken from the span's own local time and not from the notice, so the item goes under the
      // hour its time belongs to.
      const std::wstring hourKey = timeKey.substr(0, 10);
      if (!HasItem(hourKey)) InsertHourItem(hourKey.substr(0, 8), t.tm_hour, camera);
      // Looked up again because InsertHourItem may have refused the hour; its time items are then
      // left out.
      QTreeWidgetItem* hourItem = ItemOf(hourKey);
      if (hourItem == nullptr) continue;
      std::wstring label;
      if (slotKind) {
        label = Format(L"%02d分", minute);
      } else if (trigger) {
        // Milliseconds only when another event of the hour lies in the same second.
        const int a = minute * 100000 + second * 1000;
        // In minute 5, second 7 the base is 507000. With events at 507123 and 507640 the search
        // stops at the first, one step leads to the second, and 640 is within 999, so the label
        // carries the milliseconds. With the next event at 508000 the distance is 1000 and they
        // are left out.
        auto next = spans.lower_bound(a);
        if (next != spans.end()) ++next;
        const bool shared = next != spans.end() && next->first - a <= 999;
        label = shared ? Format(L"%02d分%02d秒%03d", minute, second, milliseconds) : Format(L"%02d分%02d秒", minute, second);
      } else {
        label = Format(L"%02d分%02d秒", minute, second);
      }
      InsertItem(hourItem, QString::fromStdWString(label), kTimeItem, timeKey);
      const std::wstring acted = ActedKey();
      // The acted key may be a date, an hour or a full time, so it is compared as a prefix:
      // 2024010513 opens the hour as its times come in. An empty acted key matches any time.
      if (timeKey.compare(0, acted.size(), acted) == 0) hourItem->setExpanded(true);
    }
  }
}

void CRecordSelectorWnd::Select(QTreeWidgetItem* item) {
  // The flag is used up by the one selection notice that setCurrentItem causes. The item must not
  // be the current one already: no notice would come then, and the flag would swallow the user's
  // next click. OnSelectedTimeChanged checks this first.
  m_suppress = true;
  m_tree->setCurrentItem(item);
  m_tree->scrollToItem(item);
  m_tree->setFocus();
}

void CRecordSelectorWnd::OnTreeSelChanged() {
  if (m_suppress || m_clearing) {
    m_suppress = false;
    return;
  }
  QTreeWidgetItem* item = m_tree->currentItem();
  m_clickedItem = item;
  m_clickedParent = item ? item->parent() : nullptr;
  if (item == nullptr) return;
  item->setExpanded(true);
  if (m_info == nullptr) return;
  const int level = LevelOf(item);
  // A date label carries the year in characters 0-3, the month in 5-6 and the day in 8-9.
  const auto dateOf = [&](const QTreeWidgetItem* dateItem, int& year, int& month, int& day) {
    const std::wstring label = LabelOf(dateItem);
    year = Number(label, 0, 4);
    month = Number(label, 5, 2);
    day = Number(label, 8, 2);
    std::lock_guard<std::mutex> held(m_lock);
    // Keeps the digits alone, so 2024年01月05日 becomes 20240105, the form of the item keys. It must
    // be set before SetSelectedTime is called, whose notice is compared with it. A missing or
    // short label gives a shorter or empty key.
    m_actedKey = label.substr(0, std::min<std::size_t>(label.size(), 4)) +
                 (label.size() > 5 ? label.substr(5, 2) : std::wstring()) +
                 (label.size() > 8 ? label.substr(8, 2) : std::wstring());
  };
  int year = 0, month = 0, day = 0;
  if (level == kDateItem) {
    dateOf(item, year, month, day);
    // The -1 for hour and minute marks them as unset, and MakeSelectionKey cuts the key there.
    Quietly([&] { m_info->SetSelectedTime(year, month, day, -1, -1, 0, 0); return 0; });
    std::vector<TimeListEntry> times;
    // The list itself is not used; the hours reach the tree through OnTimeFound.
    Quietly([&] { m_info->GetTimeList(times, true); return 0; });
  } else if (level == kHourItem) {
    const int hour = Number(LabelOf(item), 0, 2);
    dateOf(item->parent(), year, month, day);
    Quietly([&] { m_info->SetSelectedTime(year, month, day, hour, -1, 0, 0); return 0; });
    Quietly([&] { return m_info->GetSelectedHourFileList(true); });
  } else if (level == kTimeItem) {
    const platform::CWaitCursor wait;
    const std::wstring label = LabelOf(item);
    const int minute = Number(label, 0, 2);
    const std::wstring marker = Text(kTextSeconds);
    // Tells 05分07秒 from 05分: without the seconds marker there are no seconds to read. The search
    // starts at 1 because a label begins with its minute.
    const std::size_t at = marker.empty() ? std::wstring::npos : label.find(marker, 1);
    const int seconds = at != std::wstring::npos ? Number(label, 3, 2) : 0;
    const int hour = Number(LabelOf(item->parent()), 0, 2);
    dateOf(item->parent() ? item->parent()->parent() : nullptr, year, month, day);
    const int date = year * 10000 + month * 100 + day;
    const int kind = CurrentCamera().recordKind;
    // Rebuilds the index key from the label: minute 5, second 7 gives 507. For trigger events it
    // becomes 507000, and a label of nine characters such as 05分07秒123 adds its milliseconds,
    // giving 507123.
    int key = minute * 100 + seconds;
    if (kind == IndexRecordKind::kTriggerEvent) {
      key *= 1000;
      if (label.size() == 9) key += Number(label, 6, 3);
    }
    std::optional<std::vector<int>> chosen;  // year, month, day, hour, minute, second, fraction
    {
      std::lock_guard<std::mutex> held(m_lock);
      if (const RecordTimeIndex::Hour* spans = m_index.FindHour(date, hour)) {
        // Takes the first span at or after the key, so a trigger label without milliseconds,
        // 507000, finds the event at 507123. The time selected is then the span's own, which may
        // be later than the label says: slot 05分 may begin at 13:06:12. With no such span, the
        // time on the label is used.
        const auto span = spans->lower_bound(key);
        std::tm t{};
        if (span != spans->end() &&
            platform::LocalTime64(kind == IndexRecordKind::kTriggerEvent ? span->second.eventTime : span->second.begin, &t))
          chosen = std::vector<int>{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                                    kind == IndexRecordKind::kTriggerEvent ? span->second.eventMilliseconds : 0};
        else
          chosen = std::vector<int>{year, month, day, hour, minute, seconds, 0};
      }
    }
    if (chosen) {
      const std::vector<int>& c = *chosen;
      // The selector lock has been released by now, as it must be: this call can come straight
      // back through OnDateTimeSelected, which takes it. When the hour is not indexed, no time is
      // set and only the file list below is asked for.
      Quietly([&] { m_info->SetSelectedTime(c[0], c[1], c[2], c[3], c[4], c[5], c[6]); return 0; });
    }
    Quietly([&] { return m_info->GetSelectedHourFileList(true); });
  }
}

void CRecordSelectorWnd::OnSelectedTimeChanged() {
  const std::wstring key = SelectionKey();
  const int kind = CurrentCamera().recordKind;
  const bool slotKind = RecordTimeIndex::IsSlotKind(kind);
  // The key may end early. Parts beyond its end read as 0, so 20240105 stands for midnight and
  // 2024010513 for 13:00.
  const int date = Number(key, 0, 8), hour = Number(key, 8, 2);
  int minute = Number(key, 10, 2), second = Number(key, 12, 2);
  const int milliseconds = key.size() >= 3 ? Number(key, key.size() - 3, 3) : 0;
  // Slot items are keyed by their five-minute mark, so 13:07:42 is looked up as 13:05:00.
  if (slotKind) {
    minute -= minute % 5;
    second = 0;
  }
  std::tm fields = platform::LocalFields(date / 10000, date / 100 % 100, date % 100, hour, minute, second);
  const std::int64_t t = platform::MakeTime64(&fields);
  std::optional<std::wstring> result;
  {
    std::lock_guard<std::mutex> held(m_lock);
    // The selected hour first, then the hours after and before it, since a span filed under a
    // neighbouring hour can reach over the hour mark.
    const std::pair<int, int> hours[] = {{date, hour},
                                         {RecordTimeIndex::DateOf(t + 3600), RecordTimeIndex::HourOf(t + 3600)},
                                         {RecordTimeIndex::DateOf(t - 3600), RecordTimeIndex::HourOf(t - 3600)}};
    for (const auto& [d, h] : hours) {
      const RecordTimeIndex::Hour* spans = m_index.FindHour(d, h);
      if (spans == nullptr) continue;
      for (const auto& [spanKey, span] : *spans) {
        if (kind == IndexRecordKind::kTriggerEvent) {
          // Trigger events must match to the millisecond; the other kinds match when the instant
          // lies in the span, its end excluded.
          if (span.eventTime == t && span.eventMilliseconds == milliseconds) result = key;
        } else if (span.begin <= t && t < span.end) {
          std::tm s{};
          if (!platform::LocalTime64(slotKind ? span.begin : span.eventTime, &s)) continue;
          result = TimeItemKey(s.tm_year + 1900, s.tm_mon + 1, s.tm_mday, s.tm_hour,
                               slotKind ? s.tm_min - s.tm_min % 5 : s.tm_min, slotKind ? 0 : s.tm_sec, milliseconds);
        }
        if (result) break;
      }
      if (result) break;
    }
  }
  if (!result) {
    std::tm s{};
    // No span holds the instant, as is usual for a choice of a date or an hour alone. The key is
    // then formed from the instant itself.
    if (t < 0 || !platform::LocalTime64(t, &s)) return;
    result = Format(slotKind ? L"%04d%02d%02d%02d%02d00" : L"%04d%02d%02d%02d%02d%02d", s.tm_year + 1900, s.tm_mon + 1,
                    s.tm_mday, s.tm_hour, s.tm_min, s.tm_sec);
  }
  // Brings the result to the precision of the selection: for the key 20240105 the formed
  // 20240105000000 becomes 20240105 again and finds the date item.
  if (result->size() > key.size()) result->resize(key.size());
  QTreeWidgetItem* item = ItemOf(*result);
  if (item == nullptr) return;
  if (m_tree->currentItem() == item) {
    std::lock_guard<std::mutex> held(m_lock);
    // The item is already current, so the key is just noted; a repeated notice with the same key
    // is then not posted.
    m_actedKey = key;
  } else {
    // Goes through Select so that the tree's notice does not write the same choice back to the
    // record information.
    Select(item);
  }
}

// ---- Trigger events -------------------------------------------------------------------------

int CRecordSelectorWnd::CountTriggerEvents(int year, int month, int day, int hour) {
  const CameraRecordEntry camera = CurrentCamera();
  std::wstring folders[2];
  for (int i = 0; i < 2; ++i) {
    // The hour is kept in two half-hour folders: hour 13 of 20240105 is 20240105/1300 and
    // 20240105/1330 in the native layout, 2024年/01月05日/1300 and 1330 in the export layout.
    const int minute = i * 30;
    if (camera.folderLayout == FolderLayout::kNative)
      folders[i] = camera.cameraFolder + Format(L"/%04d%02d%02d/%02d%02d", year, month, day, hour, minute);
    else if (camera.folderLayout == FolderLayout::kExport)
      folders[i] = camera.cameraFolder + Format(L"/%04d年/%02d月%02d日/%02d%02d", year, month, day, hour, minute);
  }
  CTriggerEventReader reader;
  if (!reader.Create()) return 0;
  int sum = 0;
  for (const std::wstring& folder : folders) {
    long count = 0;
    // A folder that cannot be read, or that reports -1, adds nothing and does not spoil the other
    // one's count.
    if (reader.GetEventCount(folder, &count) && count != -1) sum += static_cast<int>(count);
  }
  return sum;
}

bool CRecordSelectorWnd::HasTriggerEventInfo(const std::wstring& folder, const std::wstring& fileName) {
  CDirOperation dir(folder);
  if (!dir.IsDirectory() || !dir.Enumerate()) return false;
  for (std::size_t i = 0; i < dir.GetCount(); ++i) {
    if (dir.GetKindAt(i) != CDirOperation::EntryKind::kFolder) continue;
    // With an error code the check does not throw for a file-system error; such an entry counts as
    // not having the file and the search goes on.
    std::error_code error;
    const std::filesystem::path file(platform::WideToUtf8(folder + L"/" + dir.GetAt(i) + L"/" + fileName));
    if (std::filesystem::is_regular_file(file, error)) return true;
  }
  return false;
}

// ---- Folder choice and export ---------------------------------------------------------------

void CRecordSelectorWnd::OnChooseFolder() {
  std::optional<std::wstring> chosen;
  if (m_dialogs.chooseFolder) {
    chosen = m_dialogs.chooseFolder(QApplication::activeWindow(), QText(kTextFolderTitle), m_recordingFolder);
  } else {
    const QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow(), QText(kTextFolderTitle),
                                                             QString::fromStdWString(m_recordingFolder));
    if (!folder.isEmpty()) chosen = folder.toStdWString();
  }
  // Cancelling leaves the folder and both lists as they are.
  if (!chosen || chosen->empty()) return;
  OpenFolder(*chosen);
}

void CRecordSelectorWnd::OpenFolder(const std::wstring& folder) {
  if (folder.empty()) return;
  // Must be read before the new folder is written into the edit below, as the text is what tells a
  // first choice from a replacement.
  const bool shownBefore = !m_folderEdit->text().isEmpty();
  m_recordingFolder = folder;
  m_folderEdit->setText(QString::fromStdWString(m_recordingFolder));
  if (shownBefore) {
    // Comes before the queue is emptied and the vector cleared, because camera notices carry
    // positions in that vector, and an old one would name the wrong entry once new cameras fill
    // it.
    if (m_info != nullptr) m_info->Reset();
    // Notices of the replaced parsers still queued belong to the lists emptied here.
    m_messages.Handle().RemoveFrom(WM_SELECTOR_CAMERA_ADDED);
    {
      const QSignalBlocker quiet(m_cameraList);
      m_cameraList->clear();
    }
    ClearTree();
    // Taken after ClearTree, which locks for itself, and released at the end of this block, before
    // the record information is called again.
    std::lock_guard<std::mutex> held(m_lock);
    m_cameras.clear();
    m_index.Clear();
    m_currentCamera = CameraRecordEntry{};
    // Back to no camera, so that a camera of the new folder counts as different even if it has the
    // number of the one chosen before.
    m_currentCamera.number = -1;
    m_currentCamera.recordKind = IndexRecordKind::kNone;
  }
  if (m_info != nullptr) Quietly([&] { return m_info->GetCameraList(m_recordingFolder, true); });
}

void CRecordSelectorWnd::OnTreeRightClick(const QPoint& position) {
  QTreeWidgetItem* item = m_tree->itemAt(position);
  // Remembered for DoExportAvi, which works on the clicked item and not on the tree's current one.
  m_clickedItem = item;
  m_clickedParent = item ? item->parent() : nullptr;
  // A click beside the items gives level 0 and ends here as well, so the menu opens for time items
  // alone.
  if (LevelOf(item) != kTimeItem) return;
  QMenu menu(this);
  QAction* exportAction = menu.addAction(QText(kTextExportMenu));
  exportAction->setData(ID_SELECTOR_EXPORT_AVI);
  // At the cursor, kept within the work area of the nearest screen.
  QPoint at = m_tree->viewport()->mapToGlobal(position);
  QScreen* screen = QGuiApplication::screenAt(at);
  if (screen == nullptr) screen = this->screen();
  if (screen != nullptr) {
    const QRect work = screen->availableGeometry();
    // With a work area from 0 to 1919 and a menu 200 wide, the left edge goes no further than
    // 1719. The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // does not allow, when the menu is wider than the area.
    at.setX(std::clamp(at.x(), work.left(), std::max(work.left(), work.right() - menu.sizeHint().width())));
  }
  int command = 0;
  if (m_dialogs.showMenu) {
    command = m_dialogs.showMenu(menu, at);
  } else if (QAction* picked = menu.exec(at)) {
    command = picked->data().toInt();
  }
  if (command == ID_SELECTOR_EXPORT_AVI) OnExportAvi();
}

void CRecordSelectorWnd::OnExportAvi() {
  const auto show = [&](const std::wstring& text) {
    if (m_dialogs.showMessage)
      m_dialogs.showMessage(this, text);
    else
      ShowMessageBox(this, QString::fromStdWString(text), QString(), 0);
  };
  // Everything the export throws ends here as a message, since an exception must not pass into
  // Qt's event handling. The typed handler stands first to keep the job's own text.
  try {
    DoExportAvi();
  } catch (const CExportError& error) {
    show(error.text);
  } catch (...) {
    show(Text(kTextUnexpected));
  }
}

void CRecordSelectorWnd::DoExportAvi() {
  QTreeWidgetItem* item = m_clickedItem;
  if (LevelOf(item) != kTimeItem || item->parent() == nullptr || item->parent()->parent() == nullptr) return;
  const std::wstring label = LabelOf(item), hourLabel = LabelOf(item->parent()),
                     dateLabel = LabelOf(item->parent()->parent());
  // Time, hour and date are read from the three labels by position; for a slot such as 05分 nothing
  // stands at position 3 and the second is 0.
  const int second = Number(label, 3, 2), minute = Number(label, 0, 2), hour = Number(hourLabel, 0, 2);
  const int year = Number(dateLabel, 0, 4), month = Number(dateLabel, 5, 2), day = Number(dateLabel, 8, 2);
  const CameraRecordEntry camera = CurrentCamera();
  const std::wstring name = SafeFileName(camera.name);
  // Events can share a minute, so their file name carries the seconds: Hall_20240105_130507,
  // against Hall_20240105_1305 for a slot.
  const bool events = camera.recordKind == IndexRecordKind::kEvent || camera.recordKind == IndexRecordKind::kTriggerEvent;
  wchar_t stamp[64];
  if (events)
    std::swprintf(stamp, 64, L"_%04d%02d%02d_%02d%02d%02d", year, month, day, hour, minute, second);
  else
    std::swprintf(stamp, 64, L"_%04d%02d%02d_%02d%02d", year, month, day, hour, minute);
  const std::wstring fileName = name + stamp;

  std::vector<RecordFileEntry> files;
  std::int64_t begin = 0, end = 0;
  // These calls are not wrapped in Quietly as the list calls are, so a failure reaches OnExportAvi
  // and is shown to the user instead of passing for an empty list.
  if (m_info == nullptr) return;
  if (camera.recordKind == IndexRecordKind::kTriggerEvent) {
    files = m_info->GetTriggerFileList(year, month, day, hour, minute, second, false, begin, end);
  } else {
    files = m_info->GetFileList(year, month, day, hour, minute, false);
    // Summer time left to the zone, as every other time of the index: the slot's own minute.
    std::tm fields = platform::LocalFields(year, month, day, hour, minute, 0);
    begin = platform::MakeTime64(&fields);
    // A slot is five minutes long: 13:05:00 gives a range up to 13:10:00.
    end = begin + 300;
  }

  std::unique_ptr<CAviFileCreater> job = m_dialogs.makeExportJob ? m_dialogs.makeExportJob()
                                                                 : std::make_unique<CAviFileCreater>();
  const bool confirmed =
      m_dialogs.exportDialog
          ? m_dialogs.exportDialog(*job, fileName, files, begin, end, name, m_exportFolder, m_exportOption)
          : job->ShowDialog(fileName, files, begin, end, name, m_exportFolder, m_exportOption);
  if (!confirmed) return;
  // Kept once the dialog is confirmed, whatever becomes of the export, and offered the next time;
  // a cancelled dialog changes neither value.
  m_exportFolder = job->GetFolder();
  m_exportOption = job->GetEmbedCaption();

  // Declared after the job and so destroyed before it, which matters because the window is given a
  // plain pointer to the job.
  CProgressWnd progress;
  progress.SetCancelVisible(true);
  if (!progress.Initialize(job.get(), Text(kTextFont), Text(kTextCancel), Text(kTextCancelLayout))) return;
  progress.SetText(Text(kTextExporting));
  // Failure alone is thrown, for OnExportAvi to show. For other outcomes of the window the job's
  // result text is shown below.
  if (progress.DoModal(this) == CProgressWnd::kFailed) throw CExportError{job->GetErrorText()};
  const std::wstring result = job->GetResultText();
  if (m_dialogs.showMessage)
    m_dialogs.showMessage(this, result);
  else
    ShowMessageBox(this, QString::fromStdWString(result), QString(), 0);
}

// The record selector: the narrow panel beside the player in which the user chooses the
// recording folder, a camera of it, and a date, an hour and a time of that camera. It knows
// nothing of the folder layout: it listens to the record information and its parsers, whose
// notices it records and posts to itself, and it writes every choice back into the record
// information, which the player window follows. A right click on a time item exports its
// stretch to AVI.
//
// Locking: the camera vector, the time index, the tree-item map, the current camera and the
// keys are guarded by the selector lock, held only while a notice is recorded or a handler
// reads or changes them; never while OnFileFound reads the file list and never across a call
// into the record information (whose lock is taken before this one). The date and time queues
// have locks of their own, held for one append or one removal.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "selector/RecordTimeIndex.h"
#include "index/CCameraRecordInfo.h"
#include "platform/ui/PostedMessages.h"

class CAviFileCreater;
class CGdiplusBtn;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

class CRecordSelectorWnd : public QWidget, public CCameraRecordInfo::IParserListener {
 public:
  // The selector's own posted messages.
  static constexpr unsigned WM_SELECTOR_CAMERA_ADDED = platform::ui::WM_USER + 100;
  static constexpr unsigned WM_SELECTOR_DATES = platform::ui::WM_USER + 101;
  static constexpr unsigned WM_SELECTOR_HOURS = platform::ui::WM_USER + 102;
  static constexpr unsigned WM_SELECTOR_TIMES = platform::ui::WM_USER + 103;
  static constexpr unsigned WM_SELECTOR_CAMERA_CHANGED = platform::ui::WM_USER + 104;
  static constexpr unsigned WM_SELECTOR_TIME_CHANGED = platform::ui::WM_USER + 105;
  // The tree's context-menu command.
  static constexpr int ID_SELECTOR_EXPORT_AVI = 40002;
  // Item data of tree items.
  enum ItemLevel { kDateItem = 1, kHourItem = 2, kTimeItem = 3 };

  // What the selector asks of the user, replaceable by tests (each defaults to the real
  // dialog): the folder browser (the chosen folder, or nothing when cancelled), the export's
  // save dialog (CAviFileCreater::ShowDialog), the export job, the message box, and the
  // context menu (the chosen command, 0 for none).
  struct Dialogs {
    std::function<std::optional<std::wstring>(QWidget* owner, const QString& title, const std::wstring& previous)>
        chooseFolder;
    std::function<bool(CAviFileCreater& job, const std::wstring& fileName, const std::vector<RecordFileEntry>& files,
                       std::int64_t begin, std::int64_t end, const std::wstring& cameraName,
                       const std::wstring& folder, bool embedCaption)>
        exportDialog;
    std::function<std::unique_ptr<CAviFileCreater>()> makeExportJob;
    std::function<void(QWidget* owner, const std::wstring& text)> showMessage;
    std::function<int(QMenu& menu, const QPoint& globalPosition)> showMenu;
  };

  // Runs the start-up of the panel (texts, controls, images, colours).
  explicit CRecordSelectorWnd(QWidget* parent = nullptr);
  // Leaves the record information first, so that no parser notice arrives while the members go.
  ~CRecordSelectorWnd() override;

  // Keeps the record information (not owned) and listens to it and its parsers. Once.
  void SetCameraRecordInfo(CCameraRecordInfo* info);
  void SetDialogs(Dialogs dialogs);

  // Listener, on the parsers' threads: record and post.
  void OnCameraFound(CameraRecordEntry entry) override;
  void OnDateFound(std::wstring date) override;
  void OnTimeFound(std::wstring date, std::wstring time) override;
  void OnFileFound(RecordFileEntry entry) override;
  // On the thread that changed the selection.
  void OnCameraSelected(CameraRecordEntry entry) override;
  void OnDateTimeSelected(int year, int month, int day, int hour, int minute, int second, int fraction) override;
  void OnSelectionCleared() override;

  // User actions (also reached through the controls).
  void OnChooseFolder();
  // What a confirmed folder choice does (for a program given its folder): the folder shown,
  // the lists emptied when one was shown before, its cameras read.
  void OpenFolder(const std::wstring& folder);
  // The context menu at a point of the tree's viewport.
  void OnTreeRightClick(const QPoint& position);
  void OnExportAvi();

  // Trigger-event helpers: the events recorded in an hour's two half-hour folders of the
  // current camera, and whether a sub-folder of folder holds the file.
  int CountTriggerEvents(int year, int month, int day, int hour);
  static bool HasTriggerEventInfo(const std::wstring& folder, const std::wstring& fileName);

  // The controls, for the owner's layout and for tests.
  QTreeWidget* CameraList() const { return m_cameraList; }
  QTreeWidget* Tree() const { return m_tree; }
  CGdiplusBtn* FolderButton() const { return m_folderButton; }
  QLineEdit* FolderEdit() const { return m_folderEdit; }
  QLabel* CameraLabel() const { return m_cameraLabel; }
  QLabel* DateLabel() const { return m_dateLabel; }
  // The tree item registered under a key (null when none), and the current camera.
  QTreeWidgetItem* ItemOf(const std::wstring& key) const;
  CameraRecordEntry CurrentCamera() const;
  RecordTimeIndex TimeIndex() const;
  std::wstring ActedKey() const;
  std::wstring SelectionKey() const;
  platform::ui::CWindowHandle Handle() const { return m_messages.Handle(); }

  // The file-name form of a camera name: the characters a file name cannot hold become their
  // full-width forms.
  static std::wstring SafeFileName(std::wstring name);
  // The selection key of a selected time: "%04d%02d%02d%02d%02d%02d%03d", cut before a "-1"
  // after its first character.
  static std::wstring MakeSelectionKey(int year, int month, int day, int hour, int minute, int second, int fraction);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnMessage(const platform::ui::Message& message);
  void LayoutControls(int cx, int cy);
  void OnCameraAdded(std::size_t index);
  void SortCameraList();
  void OnCameraItemChanged();
  void OnCameraChanged();
  void OnDatesAdded();
  void OnHoursAdded();
  void OnTimesAdded(std::uintptr_t wParam, std::intptr_t lParam);
  void OnTreeSelChanged();
  void OnSelectedTimeChanged();
  void DoExportAvi();

  // Tree work on the UI thread. Items are inserted at their sorted place by label.
  QTreeWidgetItem* InsertItem(QTreeWidgetItem* parent, const QString& label, int level, const std::wstring& key);
  void ClearTree();
  void InsertDateItem(const std::wstring& date, const CameraRecordEntry& camera);
  void InsertHourItem(const std::wstring& date, int hour, const CameraRecordEntry& camera);
  std::wstring DateFolderOf(const std::wstring& date, const CameraRecordEntry& camera) const;
  QString DateLabelOf(const std::wstring& date) const;
  QString HourLabelOf(int hour) const;
  void Select(QTreeWidgetItem* item);
  bool HasItem(const std::wstring& key) const;

  CCameraRecordInfo* m_info = nullptr;
  Dialogs m_dialogs;

  QTreeWidget* m_cameraList = nullptr;
  QTreeWidget* m_tree = nullptr;
  CGdiplusBtn* m_folderButton = nullptr;
  QLineEdit* m_folderEdit = nullptr;
  QLabel* m_cameraLabel = nullptr;
  QLabel* m_dateLabel = nullptr;
  int m_sortColumn = -1;
  bool m_sortDescending = false;

  // The item last hit by a right click or made current by a selection, and its parent.
  QTreeWidgetItem* m_clickedItem = nullptr;
  QTreeWidgetItem* m_clickedParent = nullptr;

  mutable std::mutex m_lock;  // the selector lock
  std::vector<CameraRecordEntry> m_cameras;
  std::map<std::wstring, QTreeWidgetItem*> m_items;  // TreeItemKey -> item
  RecordTimeIndex m_index;
  CameraRecordEntry m_currentCamera;
  std::wstring m_actedKey;
  std::wstring m_selectionKey;

  std::mutex m_dateQueueLock;
  std::list<std::wstring> m_dateQueue;
  std::mutex m_timeQueueLock;
  std::list<std::pair<std::wstring, std::wstring>> m_timeQueue;

  bool m_suppress = false;  // the next tree selection notice is the window's own
  bool m_clearing = false;  // the tree is being emptied

  std::wstring m_recordingFolder;
  std::wstring m_exportFolder;
  bool m_exportOption = false;

  platform::ui::CPostedMessages m_messages;
};

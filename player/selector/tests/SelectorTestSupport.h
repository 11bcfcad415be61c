// What the selector tests share: the record store's reader, the recording-server client and
// the run-time tree's UI resource server registered in the test's class registry; a selector
// over a real record information whose dialogs answer what the test says; waits that run the
// UI thread's events with a time limit; and a listener of the record information that records
// the selections it hears.
#pragma once

#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "selector/CRecordSelectorWnd.h"
#include "index/CCameraRecordInfo.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "testzone/LocalTime.h"

namespace selectortest {

inline void RegisterModules() {
  static bool done = false;
  if (done) return;
  for (const std::string& module : {std::string(KESTRA_RECORDSTORE_MODULE), std::string(KESTRA_RECSERVERCLIENT_MODULE),
                                   std::string(KESTRA_OUT_DIR) + "/UiResources.so"}) {
    const std::string command = std::string("'") + KESTRA_REGSVR + "' '" + module + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << module;
  }
  done = true;
}

// Runs the UI thread's events until the condition holds or the time runs out.
inline bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Runs the events for a while (to show that nothing more arrives).
inline void PumpFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

using testzone::Local;

// Records the selections and camera choices that the record information tells.
class CSelectionLog : public CCameraRecordInfo::IParserListener {
 public:
  void OnCameraFound(CameraRecordEntry) override {}
  void OnDateFound(std::wstring) override {}
  void OnTimeFound(std::wstring, std::wstring) override {}
  void OnFileFound(RecordFileEntry) override {}
  void OnCameraSelected(CameraRecordEntry entry) override {
    std::lock_guard<std::mutex> held(m_mutex);
    m_cameras.push_back(entry);
  }
  void OnDateTimeSelected(int year, int month, int day, int hour, int minute, int second, int fraction) override {
    std::lock_guard<std::mutex> held(m_mutex);
    m_times.push_back({year, month, day, hour, minute, second, fraction});
  }
  void OnSelectionCleared() override {}

  std::vector<std::vector<int>> Times() const {
    std::lock_guard<std::mutex> held(m_mutex);
    return m_times;
  }
  std::vector<CameraRecordEntry> Cameras() const {
    std::lock_guard<std::mutex> held(m_mutex);
    return m_cameras;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::vector<int>> m_times;
  std::vector<CameraRecordEntry> m_cameras;
};

// A selector beside a record information, as the main dialog makes them; the folder browser
// answers folderAnswer (nothing: cancelled), messages are kept, the menu answers menuAnswer.
class CSelectorBench {
 public:
  CSelectorBench() {
    RegisterModules();
    window = std::make_unique<CRecordSelectorWnd>();
    CRecordSelectorWnd::Dialogs dialogs;
    dialogs.chooseFolder = [this](QWidget*, const QString&, const std::wstring& previous) {
      previousFolders.push_back(previous);
      return folderAnswer;
    };
    dialogs.showMessage = [this](QWidget*, const std::wstring& text) { messages.push_back(text); };
    dialogs.showMenu = [this](QMenu&, const QPoint&) {
      ++menus;
      return menuAnswer;
    };
    window->SetDialogs(dialogs);
    info.AddListener(&log);
    window->SetCameraRecordInfo(&info);
    window->resize(276, 700);
  }
  ~CSelectorBench() {
    window.reset();
    info.RemoveListener(&log);
  }

  void ChooseFolder(const std::wstring& folder) {
    folderAnswer = folder;
    window->OnChooseFolder();
  }
  QTreeWidget* List() const { return window->CameraList(); }
  QTreeWidget* Tree() const { return window->Tree(); }
  bool WaitRows(int count) {
    return PumpUntil([&] { return List()->topLevelItemCount() == count; });
  }
  // The camera row whose name column reads name (null when none).
  QTreeWidgetItem* Row(const std::wstring& name) const {
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
      if (List()->topLevelItem(i)->text(1).toStdWString() == name) return List()->topLevelItem(i);
    return nullptr;
  }
  // A user's click on the row.
  void PickRow(const std::wstring& name) {
    QTreeWidgetItem* row = Row(name);
    ASSERT_NE(row, nullptr) << platform::WideToUtf8(name);
    List()->clearSelection();
    List()->setCurrentItem(row);
    row->setSelected(true);
  }
  QTreeWidgetItem* WaitItem(const std::wstring& key) {
    QTreeWidgetItem* item = nullptr;
    PumpUntil([&] { return (item = window->ItemOf(key)) != nullptr; });
    return item;
  }
  // A user's click on the tree item of the key (waited for first).
  bool Pick(const std::wstring& key) {
    QTreeWidgetItem* item = WaitItem(key);
    if (item == nullptr) return false;
    Tree()->setCurrentItem(item);
    return true;
  }
  std::vector<std::wstring> Labels(const std::wstring& key) {
    std::vector<std::wstring> labels;
    QTreeWidgetItem* item = window->ItemOf(key);
    const int count = item ? item->childCount() : Tree()->topLevelItemCount();
    for (int i = 0; i < count; ++i)
      labels.push_back((item ? item->child(i) : Tree()->topLevelItem(i))->text(0).toStdWString());
    return labels;
  }

  CCameraRecordInfo info;
  CSelectionLog log;
  std::unique_ptr<CRecordSelectorWnd> window;
  std::optional<std::wstring> folderAnswer;
  std::vector<std::wstring> previousFolders;
  std::vector<std::wstring> messages;
  int menus = 0;
  int menuAnswer = 0;
};

}  // namespace selectortest

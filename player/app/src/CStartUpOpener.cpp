/*
 * Opens a recording folder at start-up and steps through the selector's first camera, date, hour
 * and time before starting playback. Open hands the folder to the selector and starts a timer;
 * each Poll then advances m_step by at most one, or returns unchanged while the list it needs is
 * still empty.
 */
#include "app/CStartUpOpener.h"

#include <QTreeWidget>

#include <filesystem>
#include <optional>

#include "selector/CRecordSelectorWnd.h"
#include "platform/text.h"

namespace {

constexpr int kPollMs = 100;
constexpr int kMaxPolls = 600;  // a minute

}  // namespace

CStartUpOpener::CStartUpOpener(CRecordSelectorWnd& selector, std::function<bool()> ready,
                               std::function<void()> startPlay)
    : m_selector(selector), m_ready(std::move(ready)), m_startPlay(std::move(startPlay)) {
  m_timer.setInterval(kPollMs);
  QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
}

CStartUpOpener::~CStartUpOpener() = default;

bool CStartUpOpener::Open(const std::wstring& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(platform::WideToUtf8(folder), error)) return false;
  // The folder button's own handler, with the folder as the browser's answer.
  CRecordSelectorWnd::Dialogs dialogs;
  dialogs.chooseFolder = [folder](QWidget*, const QString&, const std::wstring&) {
    return std::optional<std::wstring>(folder);
  };
  m_selector.SetDialogs(dialogs);
  m_selector.OnChooseFolder();
  // Puts default dialogs back, so that a later press of the folder button is not answered with
  // this folder.
  m_selector.SetDialogs(CRecordSelectorWnd::Dialogs());
  m_step = Step::kCamera;
  m_polls = 0;
  m_timer.start();
  return true;
}

void CStartUpOpener::Choose(QTreeWidgetItem* item) {
  QTreeWidget* tree = item->treeWidget();
  tree->setCurrentItem(item);
  tree->scrollToItem(item);
}

void CStartUpOpener::Poll() {
  // One budget covers all steps together, including the wait for readiness: the 601st tick gives
  // up wherever the walk stands.
  if (++m_polls > kMaxPolls) {
    m_step = Step::kGaveUp;
    m_timer.stop();
    return;
  }
  switch (m_step) {
    case Step::kCamera: {
      QTreeWidget* cameras = m_selector.CameraList();
      if (cameras->topLevelItemCount() == 0) return;
      Choose(cameras->topLevelItem(0));
      m_step = Step::kDate;
      return;
    }
    case Step::kDate: {
      QTreeWidget* tree = m_selector.Tree();
      if (tree->topLevelItemCount() == 0) return;
      Choose(tree->topLevelItem(0));
      m_step = Step::kHour;
      return;
    }
    case Step::kHour: {
      QTreeWidgetItem* date = m_selector.Tree()->topLevelItem(0);
      if (date == nullptr || date->childCount() == 0) return;
      Choose(date->child(0));
      m_step = Step::kTime;
      return;
    }
    case Step::kTime: {
      QTreeWidgetItem* date = m_selector.Tree()->topLevelItem(0);
      // The items are looked up again on each tick and no pointer is kept between ticks; a missing
      // date or hour just means another wait.
      QTreeWidgetItem* hour = date != nullptr && date->childCount() > 0 ? date->child(0) : nullptr;
      if (hour == nullptr || hour->childCount() == 0) return;
      Choose(hour->child(0));
      m_step = Step::kPlay;
      return;
    }
    case Step::kPlay: {
      // An empty m_ready counts as ready. The step and timer are settled before the callback, so
      // events processed inside it cannot start playback twice.
      if (m_ready && !m_ready()) return;
      m_step = Step::kDone;
      m_timer.stop();
      if (m_startPlay) m_startPlay();
      return;
    }
    default:
      m_timer.stop();
      return;
  }
}

// What the tool-bar item tests share: the installed item libraries loaded once per process by
// the fake player's loader, the UI resource server registered for their texts, and a watcher
// that answers (and records) the message boxes the items show.
#pragma once

#include "fakeplayer/FakePlayer.h"
#include "platform/com.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

namespace itemtest {

inline std::filesystem::path ItemFolder() { return std::filesystem::path(KESTRA_OUT_DIR) / "ToolbarItem"; }

// Registers the resource server whose module is at server (default: the run-time tree's, with
// its res/ packs) before the first library is loaded, so that every library's texts come from it.
inline const std::vector<fakeplayer::CItemLibrary>& Libraries(
    const std::filesystem::path& server = std::filesystem::path(KESTRA_OUT_DIR) / "UiResources.so") {
  static const std::vector<fakeplayer::CItemLibrary> libraries = [&] {
    platform::ComRegisterModule(server);
    return fakeplayer::LoadItemLibraries(ItemFolder());
  }();
  return libraries;
}

inline const fakeplayer::CItemLibrary* Library(int id) {
  for (const auto& library : Libraries())
    if (library.id == id) return &library;
  return nullptr;
}

// Answers every message box with OK while it lives, keeping the texts in order.
class CMessageWatcher {
 public:
  CMessageWatcher() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        texts.push_back(box->accessibleName().toStdU16String());
        box->done(1);
      }
    });
    m_timer.start(5);
  }

  std::vector<std::u16string> texts;

 private:
  QTimer m_timer;
};

inline int LiveItems(const char* module) {
  return qApp->property((std::string("toolbarItems.") + module).c_str()).toInt();
}

}  // namespace itemtest

// Shared pieces of the tool-bar tests: an in-process item whose window reports chosen sizes and
// that logs what the bar does to it, and an item folder filled with copies of the test item
// libraries under the names a case needs.
#pragma once

#include "windows/CToolbarItemLoader.h"
#include "TestFolder.h"
#include "ToolbarAbi/ToolbarItem.h"
#include "platform/text.h"
#include "base/CKvvEnvironmentConfig.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ToolbarTest {

// What happened to the fake items, in order ("state <id> <placement>", "destroy <id>").
inline std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

class CFakeItem final : public ICameraToolbarItem {
 public:
  CFakeItem(QWidget* parent, int id, QSize minimum, QSize maximum) : m_id(id) {
    m_window = new QWidget(parent);
    m_window->setMinimumSize(minimum);
    m_window->setMaximumSize(maximum);
  }
  void Destroy() override {
    Log().push_back("destroy " + std::to_string(m_id));
    delete m_window.data();
    delete this;
  }
  int SetState(int placement) override {
    m_placement = placement;
    Log().push_back("state " + std::to_string(m_id) + " " + std::to_string(placement));
    return placement == 1 ? 1 : 0;
  }
  int GetID() override { return m_id; }
  QWidget* GetWindow() override { return m_window.data(); }
  int Reserved(int, int, int) override { return 1; }
  void ShowSettings(QWidget*) override {}
  IToolbarItemModel* GetModel() override { return nullptr; }
  void SetModel(IToolbarItemModel*) override {}
  void SetMonitor(IExternalMonitor*) override {}
  void SetPlayExtension(IPlayExtension*) override {}

  int Placement() const { return m_placement; }

 private:
  ~CFakeItem() override = default;

  int m_id;
  int m_placement = -1;
  QPointer<QWidget> m_window;
};

// A program folder of the test's own with its "ToolbarItem" folder, which the loader takes for
// the program's; the per-user settings are those of the test process.
class CProgramFolder {
 public:
  explicit CProgramFolder(const std::string& name) : m_folder(name) {
    std::filesystem::create_directories(ItemFolder());
    CToolbarItemLoader::SetProgramFolderForTesting(m_folder.WidePath());
    CKvvEnvironmentConfig::SetUserFileName(L"toolbar", L"test");
    CKvvEnvironmentConfig().SetToolbarInfo(L"");  // no setting left by an earlier test of the process
  }
  ~CProgramFolder() {
    CToolbarItemLoader::Shutdown();
    CToolbarItemLoader::SetProgramFolderForTesting(L"");
  }

  std::filesystem::path ItemFolder() const { return m_folder.path() / "ToolbarItem"; }
  // A copy of build/out/testmodules/<module>.so named fileName in the item folder.
  std::filesystem::path Copy(const std::string& module, const std::string& fileName) const {
    const std::filesystem::path target = ItemFolder() / fileName;
    std::filesystem::copy_file(std::filesystem::path(KESTRA_OUT_DIR) / "testmodules" / (module + ".so"), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
  }
  std::filesystem::path Write(const std::string& fileName, const std::string& content) const {
    const std::filesystem::path target = ItemFolder() / fileName;
    std::ofstream(target, std::ios::binary) << content;
    return target;
  }
  bool Initialize() const { return CToolbarItemLoader::Initialize(CToolbarItemLoader::DefaultFolder().c_str()); }

 private:
  KestraTest::CTestFolder m_folder;
};

inline void SetToolbarInfo(const std::wstring& text) { CKvvEnvironmentConfig().SetToolbarInfo(text); }
inline std::wstring GetToolbarInfo() {
  std::wstring text;
  CKvvEnvironmentConfig().GetToolbarInfo(text);
  return text;
}

// Whether the file is mapped into this process now.
inline bool IsMapped(const std::filesystem::path& file) {
  std::ifstream maps("/proc/self/maps");
  const std::string wanted = std::filesystem::weakly_canonical(file).string();
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= wanted.size() && line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0) return true;
  return false;
}

}  // namespace ToolbarTest

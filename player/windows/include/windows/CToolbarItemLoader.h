// The process-wide loader of the tool-bar item libraries: it finds the "Toolbar*.so" modules of
// the item folder, keeps those that export GetToolbarItemID (in ascending id order), holds the
// ordered list of items to show (the per-user setting "toolbarinfo"), and creates and fills the
// camera tool bar of every monitor. Modules stay loaded until Shutdown, and only then when no
// bar it made is left. UI thread only.
#pragma once

#include "platform/library.h"

#include <string>
#include <vector>

class CCameraToolbar;
class CCustomizeToolbarWindow;
class ICameraToolbarItem;
class QWidget;

class CToolbarItemLoader {
 public:
  struct ModuleEntry {
    platform::HMODULE module = nullptr;
    int id = 0;
  };
  struct ItemSetting {
    int id = 0;
    bool shown = false;
    bool operator==(const ItemSetting&) const = default;
  };
  // What the customise window shows of an item.
  struct ItemInfo {
    int id = 0;
    bool shown = false;
    int attribute = 0;
    std::wstring name;
  };

  // The folder of the program's item libraries: "ToolbarItem" beside the program.
  static std::wstring DefaultFolder();
  // Test hook: the folder that stands in for the program's own (empty: the real one again).
  static void SetProgramFolderForTesting(const std::wstring& folder);

  // Creates the loader when none exists and loads the folder's libraries; true when at least
  // one library was kept (the setting is then read and reconciled), otherwise the loader is
  // deleted again. False, with nothing changed, when a loader already exists.
  static bool Initialize(const wchar_t* folder);
  static CToolbarItemLoader* Instance();
  // Unloads the libraries and deletes the loader. While bars made by the loader are left, their
  // items may still live, so the libraries then stay loaded.
  static void Shutdown();

  // The number of loaded item libraries.
  int GetItemCount() const;
  // The entry `index` of the item list; false for an index outside the list, a null out, an id
  // without a library, or a library lacking the name or attribute export. A name that does not
  // fit the size protocol is left empty.
  bool GetItemInfo(int index, ItemInfo* out) const;
  // A bar (kind 0, child of parent) with one item per shown entry whose id has a library, in list
  // order; null when the bar's window cannot be made.
  CCameraToolbar* CreateCameraToolbar(QWidget* parent, int reserved);
  // Adds the missing items of ids (null: the shown entries) and puts the bar in that order,
  // destroying items whose id is not listed.
  bool FillToolbar(CCameraToolbar* bar, int reserved, const std::vector<int>* ids);
  bool FillAllToolbars(int reserved, const std::vector<int>* ids);
  // Ends the bar's items, then the bar, and forgets it.
  void DestroyCameraToolbar(CCameraToolbar* bar);
  // The item's settings command through a temporary item; false when the id has no library.
  bool InvokeItemSettings(QWidget* owner, int id, int reserved);
  // Writes the list as "toolbarinfo"; false only when the setting cannot be written.
  bool SaveSettings();
  // With ok: the list becomes the window's, is reconciled, every bar refilled, the setting
  // saved. In both cases the window is deleted.
  void ApplyCustomization(CCustomizeToolbarWindow* window, bool ok);
  // As ApplyCustomization with ok, but the window stays and takes the list as applied.
  void PreviewCustomization(CCustomizeToolbarWindow* window);
  // The customise window as a child of parent at (0, 0), 400 x 240; null when it cannot be made.
  CCustomizeToolbarWindow* CreateCustomizeToolbarWindow(QWidget* parent, int reserved);

  const std::wstring& Folder() const { return m_folder; }
  const std::vector<ModuleEntry>& Modules() const { return m_modules; }
  const std::vector<ItemSetting>& Items() const { return m_items; }
  const std::vector<CCameraToolbar*>& Toolbars() const { return m_toolbars; }
  // The ids of the shown entries, in list order.
  std::vector<int> ShownIds() const;

  // "toolbarinfo" of a list, and the list of a "toolbarinfo" (pieces that are not two decimal
  // numbers joined by "=" are skipped).
  static std::wstring FormatSetting(const std::vector<ItemSetting>& items);
  static std::vector<ItemSetting> ParseSetting(std::wstring_view text);

 private:
  explicit CToolbarItemLoader(std::wstring folder);
  ~CToolbarItemLoader();
  CToolbarItemLoader(const CToolbarItemLoader&) = delete;
  CToolbarItemLoader& operator=(const CToolbarItemLoader&) = delete;

  void LoadModules();
  void LoadSettings();
  void Reconcile();
  void FreeModules();

  const ModuleEntry* FindModule(int id) const;
  ICameraToolbarItem* CreateItem(int id, QWidget* parent, int reserved) const;

  std::wstring m_folder;
  std::vector<CCameraToolbar*> m_toolbars;
  std::vector<ModuleEntry> m_modules;
  std::vector<ItemSetting> m_items;
};

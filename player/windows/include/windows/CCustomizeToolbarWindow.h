// The window in which a user ticks, unticks and reorders the tool-bar items, opens an item's own
// settings, and sees the bar as it will look (a preview bar made by the loader). The loader applies
// and stores the list it returns (CToolbarItemLoader::ApplyCustomization). Two buttons of the host
// (for instance its OK and Apply) are enabled exactly while the list differs from the one last
// applied. UI thread only.
#pragma once

#include "windows/CToolbarItemLoader.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class CCameraToolbar;
class QListWidget;
class QPushButton;

class CCustomizeToolbarWindow : public QWidget {
 public:
  static constexpr int kUpCommand = 129;
  static constexpr int kDownCommand = 130;
  static constexpr int kSettingsCommand = 131;
  static constexpr int kListId = 132;

  CCustomizeToolbarWindow(QWidget* parent, int reserved);
  // The loader destroys the preview bar.
  ~CCustomizeToolbarWindow() override;
  CCustomizeToolbarWindow(const CCustomizeToolbarWindow&) = delete;
  CCustomizeToolbarWindow& operator=(const CCustomizeToolbarWindow&) = delete;

  // Builds the buttons, the list (one entry per item of the loader) and the preview bar; false
  // when there is no loader or the preview bar cannot be made.
  bool Create();

  // Every entry in display order as (id, ticked).
  void GetList(std::vector<CToolbarItemLoader::ItemSetting>& out) const;
  int Reserved() const { return m_reserved; }
  // The host's buttons (not owned), enabled while the list differs from the last applied one.
  void SetHostButtons(QWidget* first, QWidget* second);
  // The current list becomes the last applied one.
  void TakeListAsApplied();

  void OnCommand(int command);

  QListWidget* List() const { return m_list; }
  CCameraToolbar* Preview() const { return m_preview; }
  QPushButton* UpButton() const { return m_up; }
  QPushButton* DownButton() const { return m_down; }
  QPushButton* SettingsButton() const { return m_settings; }
  const std::vector<CToolbarItemLoader::ItemInfo>& Infos() const { return m_infos; }

 protected:
  bool event(QEvent* event) override;

 private:
  // The list changed (a tick, the selection, an entry moved): refill the preview, update buttons.
  void OnItemChanged();
  void UpdateButtons();
  void MoveSelected(int step);
  int SelectedRow() const;
  const CToolbarItemLoader::ItemInfo* InfoOfRow(int row) const;

  QPushButton* m_up = nullptr;
  QPushButton* m_down = nullptr;
  QPushButton* m_settings = nullptr;
  QListWidget* m_list = nullptr;
  CCameraToolbar* m_preview = nullptr;
  int m_reserved;
  std::vector<CToolbarItemLoader::ItemInfo> m_infos;
  std::vector<CToolbarItemLoader::ItemSetting> m_lastApplied;
  QPointer<QWidget> m_hostButtons[2];
  bool m_moving = false;
};

// The strip above a monitor view that holds the monitor's tool-bar items (kind 0), and its
// overflow pop-up (kind 1, a frameless tool window owned by the bar). Items that do not fit the
// bar move, from the end, into the pop-up, which the "more" button at the bar's right end opens.
// The bar owns its items and ends them with Destroy(). UI thread only.
#pragma once

#include "platform/image.h"

#include <QSize>
#include <QWidget>

#include <vector>

class CGdiplusBtn;
class ICameraToolbarItem;

class CCameraToolbar : public QWidget {
 public:
  static constexpr int kBar = 0;
  static constexpr int kPopup = 1;
  // Commands: the overflow button, and the pop-up telling its bar that it lost the focus.
  static constexpr int kMoreCommand = 128;
  static constexpr int kPopupFocusLostCommand = 129;
  // The overflow button's images, resource type "TOOLBARMORE".
  static constexpr int kMoreNormal = 101, kMorePushed = 102, kMoreDisabled = 103, kMoreHover = 104;

  // Kind 0 with a null owner for a monitor's bar (a child of parent); kind 1 is made by its bar.
  CCameraToolbar(int kind, CCameraToolbar* owner, QWidget* parent = nullptr);
  // Ends the pop-up (and its items), then the bar's own items.
  ~CCameraToolbar() override;
  CCameraToolbar(const CCameraToolbar&) = delete;
  CCameraToolbar& operator=(const CCameraToolbar&) = delete;

  // The window's creation: for a bar, the overflow button and the hidden pop-up. False when
  // either cannot be made; the caller then deletes the bar.
  bool Create();

  int Kind() const { return m_kind; }
  CCameraToolbar* Owner() const { return m_owner; }
  CCameraToolbar* Popup() const { return m_popup; }
  CGdiplusBtn* OverflowButton() const { return m_overflowButton; }

  void AddItem(ICameraToolbarItem* item);
  // With includePopup the bar's items are followed by the pop-up's, indexed from 0.
  int GetItemCount(bool includePopup) const;
  ICameraToolbarItem* GetItem(int index, bool includePopup) const;
  ICameraToolbarItem* FindItemById(int id, bool includePopup) const;
  // Removes the item from whichever list holds it; null for an index out of range.
  ICameraToolbarItem* TakeItem(int index, bool includePopup);
  // The bar (and pop-up) then hold, in the bar, for each id in turn the first item of that id;
  // items whose id is not listed are destroyed. Lays out afterwards.
  void ApplyOrder(const std::vector<int>& ids);
  // Destroy() on every item of this bar (not the pop-up's).
  void DestroyAllItems();
  void SetBackgroundColor(platform::COLORREF colour);
  platform::COLORREF GetBackgroundColor() const { return m_background; }
  // Lays out this bar and then its pop-up.
  void Layout();

  // The two commands and the pop-up's loss of focus, as the windows deliver them.
  void OnCommand(int command);
  void OnKillFocus();

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct ItemSize {
    QSize minimum, maximum;
  };

  void LayoutBar();
  void LayoutPopup();
  // Re-parents the item window to this window when needed, shows it, tells the item where it
  // sits (SetState(kind)) and reads its sizes.
  ItemSize PrepareItem(ICameraToolbarItem* item);
  void PlaceInBand(QWidget* window, int x, int width, const ItemSize& size) const;
  void TogglePopup();
  void HidePopupUnlessOverButton();
  bool CursorOverOverflowButton() const;

  int m_kind;
  CCameraToolbar* m_owner;
  CGdiplusBtn* m_overflowButton = nullptr;
  CCameraToolbar* m_popup = nullptr;
  std::vector<ICameraToolbarItem*> m_items;
  platform::COLORREF m_background = 0;
};

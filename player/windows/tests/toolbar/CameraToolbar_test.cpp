// The camera tool bar on the offscreen platform: which items fit the bar and which move into the
// overflow pop-up, their places and widths, the vertical rule, the order rule, and the pop-up's
// opening place and hiding.
#include "windows/CCameraToolbar.h"
#include "ToolbarTestSupport.h"
#include "widgets/CGdiplusBtn.h"

#include <QApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <memory>

namespace {

using ToolbarTest::CFakeItem;
using ToolbarTest::Log;

struct ItemSpec {
  int id;
  QSize minimum, maximum;
};

class CameraToolbar : public testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    host.resize(400, 100);
    bar = new CCameraToolbar(CCameraToolbar::kBar, nullptr, &host);
    ASSERT_TRUE(bar->Create());
  }
  void TearDown() override { delete bar; }

  void Add(const std::vector<ItemSpec>& items) {
    for (const ItemSpec& spec : items) bar->AddItem(new CFakeItem(bar, spec.id, spec.minimum, spec.maximum));
  }
  // Three items that need 30 pixels and can use no more.
  void AddThree() { Add({{1, {30, 20}, {30, 20}}, {2, {30, 20}, {30, 20}}, {3, {30, 20}, {30, 20}}}); }
  void Resize(int width, int height = 24) {
    bar->setGeometry(0, 0, width, height);
    bar->Layout();
  }
  std::vector<int> Ids(bool includePopup) const {
    std::vector<int> ids;
    for (int i = 0; i < bar->GetItemCount(includePopup); ++i) ids.push_back(bar->GetItem(i, includePopup)->GetID());
    return ids;
  }
  QRect Place(int index) const { return bar->GetItem(index, true)->GetWindow()->geometry(); }
  CFakeItem* Fake(int index) const { return static_cast<CFakeItem*>(bar->GetItem(index, true)); }

  QWidget host;
  CCameraToolbar* bar = nullptr;
};

TEST_F(CameraToolbar, ItemsOverflowFromTheEndAndComeBack) {
  struct Case {
    int width;
    int inBar;
    bool button;
  };
  // needed = 3 * 32 - 2 = 94: they fit while 94 + 4 <= width; with the button's 22, one item
  // off leaves 84 <= 97.
  const Case cases[] = {{100, 3, false}, {97, 2, true}, {98, 3, false}, {60, 1, true}, {20, 0, true}};
  AddThree();
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    Resize(c.width);
    EXPECT_EQ(bar->GetItemCount(false), c.inBar);
    EXPECT_EQ(bar->GetItemCount(true), 3);
    EXPECT_EQ(Ids(true), (std::vector<int>{1, 2, 3}));  // the sequence never changes order
    EXPECT_EQ(bar->OverflowButton()->isVisibleTo(bar), c.button);
    for (int i = 0; i < 3; ++i) {
      const bool inBar = i < c.inBar;
      EXPECT_EQ(Fake(i)->Placement(), inBar ? 0 : 1) << "item " << i;
      EXPECT_EQ(Fake(i)->GetWindow()->parentWidget(), inBar ? static_cast<QWidget*>(bar) : bar->Popup()) << "item " << i;
      if (inBar) {
        EXPECT_EQ(Place(i), QRect(2 + 32 * i, 2, 30, 20)) << "item " << i;
      }
    }
    if (c.button) {
      EXPECT_EQ(bar->OverflowButton()->geometry(), QRect(c.width - 18, 0, 16, 24));
    }
  }
}

TEST_F(CameraToolbar, SpareWidthIsOfferedToEveryItemInFull) {
  Add({{1, {30, 20}, {30, 20}}, {2, {30, 20}, {200, 20}}, {3, {30, 20}, {40, 20}}, {4, {30, 20}, {500, 20}}});
  // needed = 4 * 32 - 2 = 126; spare = 200 - 126 - 4 = 70.
  Resize(200);
  EXPECT_EQ(Place(0), QRect(2, 2, 30, 20));
  EXPECT_EQ(Place(1), QRect(34, 2, 100, 20));   // min + spare
  EXPECT_EQ(Place(2), QRect(136, 2, 40, 20));   // up to its max
  EXPECT_EQ(Place(3), QRect(178, 2, 100, 20));  // the same spare again, past the bar's end
}

TEST_F(CameraToolbar, VerticalPlacementInTheBand) {
  // The band of a 24-pixel bar is y 2 to 22 (20 pixels).
  Add({{1, {20, 10}, {20, 16}},     // lower than the band: centred at its max height
       {2, {20, 28}, {20, 28}},     // taller than the band: centred at its min height, overhanging
       {3, {20, 10}, {20, 100}}});  // fills the band
  Resize(200);
  EXPECT_EQ(Place(0), QRect(2, 4, 20, 16));
  EXPECT_EQ(Place(1), QRect(24, -2, 20, 28));
  EXPECT_EQ(Place(2), QRect(46, 2, 20, 20));
}

TEST_F(CameraToolbar, PopupStacksItsItemsAtTheirNeededSize) {
  Add({{1, {30, 20}, {30, 20}}, {2, {50, 22}, {90, 22}}, {3, {40, 26}, {40, 26}}});
  Resize(60);  // only the first fits: 152 - 42 - 52 = 58 <= 60
  ASSERT_EQ(bar->GetItemCount(false), 1);
  EXPECT_EQ(Place(1), QRect(0, 0, 50, 22));
  EXPECT_EQ(Place(2), QRect(0, 22, 40, 26));
  EXPECT_EQ(bar->Popup()->size(), QSize(50, 48));
  EXPECT_EQ(Log().back(), "state 3 1");  // the pop-up's layout runs last
}

TEST_F(CameraToolbar, IndexingSpansBarAndPopup) {
  AddThree();
  Resize(97);
  EXPECT_EQ(bar->GetItem(2, false), nullptr);
  EXPECT_EQ(bar->GetItem(2, true)->GetID(), 3);
  EXPECT_EQ(bar->GetItem(3, true), nullptr);
  EXPECT_EQ(bar->GetItem(-1, true), nullptr);
  EXPECT_EQ(bar->FindItemById(3, false), nullptr);
  EXPECT_EQ(bar->FindItemById(3, true)->GetID(), 3);
  EXPECT_EQ(bar->TakeItem(5, true), nullptr);
  ICameraToolbarItem* taken = bar->TakeItem(2, true);  // from the pop-up
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->GetID(), 3);
  EXPECT_EQ(bar->GetItemCount(true), 2);
  taken->Destroy();
}

TEST_F(CameraToolbar, ApplyOrderSkipsUnknownIdsAndDestroysUnlisted) {
  Add({{1, {30, 20}, {30, 20}}, {2, {30, 20}, {30, 20}}, {3, {30, 20}, {30, 20}}, {2, {30, 20}, {30, 20}}});
  Resize(97);  // some of them in the pop-up
  Log().clear();
  bar->ApplyOrder({3, 42, 2, 1});
  EXPECT_EQ(Ids(true), (std::vector<int>{3, 2, 1}));
  // The second item of id 2 was not asked for a second time.
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "destroy 2"), 1);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "destroy 1") + std::count(Log().begin(), Log().end(), "destroy 3"), 0);
  bar->ApplyOrder({});
  EXPECT_EQ(bar->GetItemCount(true), 0);
  EXPECT_FALSE(bar->OverflowButton()->isVisibleTo(bar));
}

TEST_F(CameraToolbar, DestructionEndsThePopupItemsThenTheBarItems) {
  AddThree();
  Resize(60);  // 1 in the bar, 2 and 3 in the pop-up
  Log().clear();
  delete bar;
  bar = nullptr;
  EXPECT_EQ(Log(), (std::vector<std::string>{"destroy 2", "destroy 3", "destroy 1"}));
}

TEST_F(CameraToolbar, OverflowButtonTogglesThePopupInsideTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  AddThree();
  // The bar's right end at the screen's right edge: the pop-up would open past it.
  host.move(area.right() - 97 - 10, area.top() + 40);
  host.resize(97 + 10, 60);
  host.show();
  Resize(97);
  ASSERT_TRUE(bar->OverflowButton()->isVisible());
  const QSize popup = bar->Popup()->size();

  bar->OnCommand(CCameraToolbar::kMoreCommand);
  ASSERT_TRUE(bar->Popup()->isVisible());
  EXPECT_TRUE(bar->OverflowButton()->GetState());
  EXPECT_EQ(bar->Popup()->geometry(), QRect(QPoint(area.x() + area.width() - popup.width(), bar->mapToGlobal(QPoint(0, 0)).y()), popup));

  bar->OnCommand(CCameraToolbar::kMoreCommand);
  EXPECT_FALSE(bar->Popup()->isVisible());
  EXPECT_FALSE(bar->OverflowButton()->GetState());
}

TEST_F(CameraToolbar, PopupHidesWhenItLosesTheFocusAwayFromTheButton) {
  AddThree();
  host.show();
  Resize(97);
  bar->OnCommand(CCameraToolbar::kMoreCommand);
  ASSERT_TRUE(bar->Popup()->isVisible());

  // Focus lost while the cursor is over the overflow button: the button's click decides.
  QCursor::setPos(bar->OverflowButton()->mapToGlobal(bar->OverflowButton()->rect().center()));
  if (bar->OverflowButton()->rect().contains(bar->OverflowButton()->mapFromGlobal(QCursor::pos()))) {
    bar->Popup()->OnKillFocus();
    EXPECT_TRUE(bar->Popup()->isVisible());
  }
  QCursor::setPos(bar->mapToGlobal(QPoint(2, 2)));
  bar->Popup()->OnKillFocus();
  EXPECT_FALSE(bar->Popup()->isVisible());
  EXPECT_FALSE(bar->OverflowButton()->GetState());
}

TEST_F(CameraToolbar, WideningClosesAnOpenPopup) {
  AddThree();
  host.show();
  Resize(97);
  bar->OnCommand(CCameraToolbar::kMoreCommand);
  ASSERT_TRUE(bar->Popup()->isVisible());
  Resize(200);
  EXPECT_EQ(bar->GetItemCount(false), 3);
  EXPECT_FALSE(bar->Popup()->isVisible());
  EXPECT_FALSE(bar->OverflowButton()->GetState());
}

TEST_F(CameraToolbar, ErasesWithItsBackgroundColour) {
  host.show();
  Resize(50);
  EXPECT_EQ(bar->grab().toImage().pixelColor(10, 10), QColor(0, 0, 0));  // black until set
  bar->SetBackgroundColor(platform::RGB(68, 68, 68));
  EXPECT_EQ(bar->grab().toImage().pixelColor(10, 10), QColor(68, 68, 68));
  EXPECT_FALSE(bar->OverflowButton()->Image(CGdiplusBtn::kNormal).isNull());  // the TOOLBARMORE images load
}

}  // namespace

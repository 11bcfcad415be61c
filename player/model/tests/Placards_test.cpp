// The placard items and state drawers: their slot answers, the no-data placard's span in the
// downloaded ranges, the font rule, and offscreen renderings (black with white text centred
// on the window's client rectangle, in the pack's font), saved under build/test-artifacts/.
#include "ModelTestSupport.h"
#include "model/PlacardItems.h"
#include "model/PlacardPainter.h"
#include "model/StateDrawers.h"
#include "base/CResourceText.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using namespace modeltest;

// Registers the servers before the first test of the suite, because the placard texts and the font
// family are loaded from the resource pack.
class PlacardTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterServers(); }
};

// A back buffer that already holds a bitmap, so that a test can tell whether PrepareImage dropped
// it or left it alone.
platform::CImage Picture() {
  platform::CImage image;
  image.Create(8, 6, 24);
  return image;
}

// One row of expected answers. The item is made by a function and not stored, so each test builds
// a fresh one over its own ranges, which must outlive it.
struct PlacardCase {
  const char* name;
  std::function<std::unique_ptr<IPlayFileItem>(CDownloadedRanges*)> make;
  bool prepared, ready, limit;
  int index;
  std::int64_t begin, end;
  int textId;  // 0: no text
};

// The columns prepared and ready are separate answers: the limit placard prepares with true yet is
// not ready. IsLimit holds for the null item as well, so it alone does not tell those two apart.
const PlacardCase kPlacards[] = {
    {"no-data", [](CDownloadedRanges* r) { return std::make_unique<CPlayFileItemNoData>(r, 1, 1000, 2000); },
     true, true, false, 1, 1000, 2000, kNoDataText},
    {"limit", [](CDownloadedRanges* r) { return std::make_unique<CPlayFileItemLimit>(r); },
     true, false, true, 0, 0, 0, kNoDataText},
    {"null", [](CDownloadedRanges* r) { return std::make_unique<CPlayFileItemNull>(r); },
     false, false, true, 0, 0, 0, 0},
    {"network-error", [](CDownloadedRanges* r) { return std::make_unique<CPlayFileItemNetworkError>(r); },
     true, true, false, 0, 0, 0, kNetworkErrorText},
};

TEST_F(PlacardTest, SlotAnswersOfTheFourPlacards) {
  for (const PlacardCase& c : kPlacards) {
    SCOPED_TRACE(c.name);
    CRangesProbe probe;
    const auto item = c.make(&probe.ranges);
    platform::CImage withBitmap = Picture();
    // Second 1500 lies inside the no-data row's span of 1000 to 2000. The bitmap must be gone
    // afterwards, because an empty back buffer is what makes the view draw the placard.
    EXPECT_EQ(item->PrepareImage(&withBitmap, 1500, 0, nullptr), c.prepared);
    EXPECT_TRUE(withBitmap.IsNull());
    EXPECT_EQ(withBitmap.GetWidth(), 0);
    EXPECT_EQ(withBitmap.GetPitch(), 0);
    // An empty back buffer stays empty and gives the same answer.
    platform::CImage empty;
    EXPECT_EQ(item->PrepareImage(&empty, 1500, 0, nullptr), c.prepared);
    EXPECT_TRUE(empty.IsNull());

    EXPECT_EQ(item->IsReady(), c.ready);
    EXPECT_EQ(item->IsLimit(), c.limit);
    EXPECT_TRUE(item->IsPlaceholder());
    EXPECT_TRUE(item->IsValid());
    EXPECT_EQ(item->GetIndex(), c.index);
    EXPECT_EQ(item->GetBeginTime(), c.begin);
    EXPECT_EQ(item->GetEndTime(), c.end);
    EXPECT_EQ(item->GetTimeRange(), (TimeSpan64{c.begin, c.end}));
    // A placard has no file, so a path given to it is dropped and both path and name stay empty.
    item->SetPath(L"/rec/a.rec");
    EXPECT_EQ(item->GetPath(), L"");
    EXPECT_EQ(item->GetName(), L"");

    // Recognisable values that must come back unchanged: GetRawData leaves its outputs alone when
    // there is no picture data, so a caller has to initialise them.
    void* data = &probe;
    int size = 77;
    item->GetRawData(&data, &size, nullptr);
    EXPECT_EQ(data, &probe);
    EXPECT_EQ(size, 77);
    item->Lock();
    item->Unlock();
    // Readiness is fixed for a placard, so even the broken state does not alter it. The cancelled
    // mark, in contrast, is kept.
    item->SetState(IPlayFileItem::kBroken);
    EXPECT_EQ(item->IsReady(), c.ready);
    EXPECT_FALSE(item->IsCancelled());
    item->MarkCancelled();
    EXPECT_TRUE(item->IsCancelled());
  }
}

TEST_F(PlacardTest, NoDataSpanIsAddedWithOneNotificationAndRemovedSilently) {
  CRangesProbe probe(3);
  {
    CPlayFileItemNoData gap(&probe.ranges, 3, 36000, 36300);
    // The constructor itself adds the span, and by this point has notified once.
    EXPECT_EQ(probe.notifications, 1);
    EXPECT_EQ(probe.Span(36000, 36300), (TimeSpan64{36000, 36300}));
  }
  EXPECT_EQ(probe.notifications, 1);
  EXPECT_FALSE(probe.Span(36000, 36300));

  // Two placards of one gap: releasing either takes the span, the used flag notwithstanding.
  auto first = std::make_unique<CPlayFileItemNoData>(&probe.ranges, 3, 36000, 36300);
  auto second = std::make_unique<CPlayFileItemNoData>(&probe.ranges, 3, 36000, 36300);
  // One notification from the first block plus one for each of these two, although the second adds
  // a span that is already there.
  EXPECT_EQ(probe.notifications, 3);
  second->MarkUsed();
  second.reset();
  EXPECT_FALSE(probe.Span(36000, 36300));
  // The span is already gone, so this second removal finds nothing; the count staying at 3 shows
  // that neither release notified.
  first.reset();
  EXPECT_EQ(probe.notifications, 3);
}

TEST(PlacardFont, SizeIsTheSmallerOfWidthOver30AndHeightOver20) {
  struct {
    int width, height, points;
  } const cases[] = {{600, 400, 20}, {100, 400, 3}, {600, 300, 15}, {300, 600, 10}, {29, 300, 0}, {600, 19, 0}, {0, 0, 0}};
  // Both divisions drop the remainder: 100x400 gives min(3, 20) = 3, and 29x300 gives min(0, 15) =
  // 0.
  for (const auto& c : cases) EXPECT_EQ(placard::PointSize(c.width, c.height), c.points) << c.width << "x" << c.height;
}

TEST_F(PlacardTest, FontIsThePacksFamilyInPoints) {
  // Asserted first, since the checks below mean little if the pack names another family.
  ASSERT_EQ(CResourceText::GetInstance()->LoadText(placard::kFontFamilyText), L"Noto Sans CJK JP");
  const QFont font = placard::Font(600, 400);
  // QFontInfo reports the font that was really matched, so this fails when the family is not
  // installed and Qt substitutes another.
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Noto Sans CJK JP"));
  EXPECT_DOUBLE_EQ(font.pointSizeF(), 20.0);
  EXPECT_EQ(font.style(), QFont::StyleNormal);
  EXPECT_EQ(font.weight(), QFont::Normal);
}

// The text block is white on black, its centre on the client rectangle's centre: within 2
// pixels across, and within a quarter of the font's height up and down (ink is not centred on
// the layout box).
void ExpectCentredText(const QImage& image, int width, int height) {
  const CInk ink = InkOf(image);
  // The picture was filled with a colour before drawing, so one pixel the placard missed is enough
  // to clear this flag.
  EXPECT_TRUE(ink.allGrey) << "some of the window was left unpainted";
  EXPECT_TRUE(ink.anyPureWhite);
  ASSERT_FALSE(ink.box.isEmpty()) << "no text drawn";
  // The box edges are inclusive, so 1 is added to reach the outer edge: ink in columns 200 to 399
  // gives (200 + 399 + 1) / 2 = 300, the centre of a window 600 wide.
  const double cx = (ink.box.left() + ink.box.right() + 1) / 2.0;
  const double cy = (ink.box.top() + ink.box.bottom() + 1) / 2.0;
  // Measured against the image, so that points turn into pixels at the resolution the text was
  // drawn with.
  const double fontHeight = QFontMetricsF(placard::Font(width, height), &image).height();
  EXPECT_LE(std::abs(cx - width / 2), 2.0) << "ink " << ink.box.left() << ".." << ink.box.right();
  EXPECT_LE(std::abs(cy - height / 2), fontHeight / 4) << "ink " << ink.box.top() << ".." << ink.box.bottom();
  // Black around the text.
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(width - 1, height - 1), qRgb(0, 0, 0));
}

TEST_F(PlacardTest, PlacardsPaintCentredWhiteTextOnBlack) {
  constexpr int kWidth = 600, kHeight = 400;
  for (const PlacardCase& c : kPlacards) {
    SCOPED_TRACE(c.name);
    CRangesProbe probe;
    const auto item = c.make(&probe.ranges);
    const QImage image = RenderPlacard(*item, kWidth, kHeight);
    SaveArtifact(image, std::string("placard-") + c.name);
    // Only the null item has no text. It must still paint the whole window, or the fill would show
    // up as colour.
    if (c.textId == 0) {
      const CInk ink = InkOf(image);
      EXPECT_TRUE(ink.allGrey);
      EXPECT_TRUE(ink.box.isEmpty()) << "the null item paints black only";
    } else {
      ExpectCentredText(image, kWidth, kHeight);
    }
  }
}

TEST_F(PlacardTest, PlacardUsesTheWindowsClientRectangleNotThePaintersDevice) {
  // The view's picture is larger than the window's client area: the text centres on the
  // window, and the rest of the picture stays as it was.
  CRangesProbe probe;
  CPlayFileItemNetworkError item(&probe.ranges);
  CTestMonitor monitor(300, 200);
  QImage image(500, 400, QImage::Format_RGB32);
  image.fill(QColor(0, 128, 255));
  QPainter painter(&image);
  item.DrawPlacard(&painter, 0, 0, &monitor);
  painter.end();
  // The last pixel inside the 300 x 200 client area is black; the next one to the right and the
  // next one below keep the fill.
  EXPECT_EQ(image.pixel(299, 199), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(300, 199), qRgb(0, 128, 255));
  EXPECT_EQ(image.pixel(299, 200), qRgb(0, 128, 255));
  // Cropped to the client area, because the untouched fill around it would count as unpainted
  // window.
  ExpectCentredText(image.copy(0, 0, 300, 200), 300, 200);
}

// As the placard rows, with clearsTarget added because the state drawers differ in what they do to
// the bitmap they are given.
struct DrawerCase {
  const char* name;
  std::function<std::unique_ptr<IPlayDrawer>()> make;
  bool prepared, ready, clearsTarget;
  int textId;
};

// The two waiting states answer false and keep the target's bitmap. The two failure states answer
// true and clear it, leaving the way free for their message.
const DrawerCase kDrawers[] = {
    {"downloading", [] { return std::make_unique<CPlayDrawerDownloading>(); }, false, false, false, 0},
    {"parsing", [] { return std::make_unique<CPlayFileItemDrawerParsing>(); }, false, false, false, 0},
    {"broken", [] { return std::make_unique<CPlayDrawerBroken>(); }, true, true, true, kBrokenText},
    {"receive-error", [] { return std::make_unique<CPlayDrawerReceiveError>(); }, true, true, true,
     kReceiveErrorText},
};

TEST_F(PlacardTest, StateDrawerAnswers) {
  for (const DrawerCase& c : kDrawers) {
    SCOPED_TRACE(c.name);
    const auto drawer = c.make();
    platform::CImage target = Picture();
    EXPECT_EQ(drawer->PrepareImage(&target, 0, 0, nullptr), c.prepared);
    EXPECT_EQ(target.IsNull(), c.clearsTarget);
    platform::CImage empty;
    // With nothing to clear the answer must be the same, and no drawer may create a bitmap of its
    // own.
    EXPECT_EQ(drawer->PrepareImage(&empty, 0, 0, nullptr), c.prepared);
    EXPECT_TRUE(empty.IsNull());
    EXPECT_EQ(drawer->IsReady(), c.ready);
    EXPECT_TRUE(drawer->IsValid());
    void* data = nullptr;
    int size = -1;
    // Null and -1 must survive the call, as a drawer has no raw data to offer.
    drawer->GetRawData(&data, &size, nullptr);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, -1);
    // Must be possible when nothing was drawn or held.
    drawer->ReleaseResources();
  }
}

TEST_F(PlacardTest, StateDrawersPaintBlackOrTheirCentredMessage) {
  // One wide and one tall window, so each side limits the font once: 600x300 gives min(20, 15) =
  // 15 points and 300x600 gives min(10, 30) = 10.
  struct {
    int width, height;
  } const sizes[] = {{600, 300}, {300, 600}};
  for (const DrawerCase& c : kDrawers) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
      const auto drawer = c.make();
      const QImage image = RenderPlacard(*drawer, size.width, size.height);
      // The file name carries no size, so saving both would overwrite the first.
      if (size.width == 600) SaveArtifact(image, std::string("drawer-") + c.name);
      if (c.textId == 0) {
        const CInk ink = InkOf(image);
        EXPECT_TRUE(ink.allGrey);
        EXPECT_TRUE(ink.box.isEmpty());
      } else {
        ExpectCentredText(image, size.width, size.height);
      }
    }
  }
}

TEST_F(PlacardTest, ANarrowWindowGetsNoTextButIsStillFilledBlack) {
  for (const DrawerCase& c : kDrawers) {
    SCOPED_TRACE(c.name);
    const auto drawer = c.make();
    // 29 / 30 is 0 points, so there is no font size to draw with; the height of 300 alone would
    // have allowed 15.
    const QImage image = RenderPlacard(*drawer, 29, 300);
    const CInk ink = InkOf(image);
    EXPECT_TRUE(ink.allGrey);
    EXPECT_TRUE(ink.box.isEmpty());
    // The middle of the window, where a message would have been.
    EXPECT_EQ(image.pixel(14, 150), qRgb(0, 0, 0));
  }
}

}  // namespace

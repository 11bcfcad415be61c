// Printing of the monitors into PDF files: where a picture lands on the page (a table of sizes
// with the rule that keeps it inside the margins), the header lines, and whole print runs with
// the dialog replaced: one job named "KestraView" per monitor, the picture's printed size from
// pdfimages, its placement on pdftoppm's 600-dpi rendering measured with ImageMagick, a blank
// page for a monitor without a picture, a cancelled dialog and a file that cannot be written.
#include "windows/CPlayerPrinter.h"

#include "PdfChecks.h"

#include "clock/PlayTime.h"
#include "clock/PlayerSpeed.h"
#include "clock/PlayerStatus.h"
#include "ToolbarAbi/MonitorInterfaces.h"
#include "platform/com.h"
#include "platform/image.h"
#include "base/CResourceText.h"
#include "testzone/ScopedZone.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <QPrinter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

std::ostream& operator<<(std::ostream& out, const CPlayerPrinter::PageMetrics& m) {
  return out << m.width << "x" << m.height << " px, " << m.widthMM << "x" << m.heightMM << " mm, " << m.dpiX << "x"
             << m.dpiY << " dpi";
}

namespace {

namespace fs = std::filesystem;
using namespace pdfcheck;

constexpr std::int64_t kClockTime = 1704849603;  // 2024-01-10 10:20:03 in Tokyo

// An image source with a picture of one colour (none when its size is 0), counting its frames.
class CPictureSource final : public IMonitorImageSourceBase {
 public:
  CPictureSource(int width, int height) : m_width(width), m_height(height) {}
  BOOL32 GetImage(platform::CImage* target) override {
    if (m_width == 0) {
      target->Destroy();
      return 0;
    }
    target->Create(m_width, m_height, 24);
    for (int y = 0; y < m_height; ++y) {
      std::uint8_t* row = target->GetPixelAddress(0, y);
      for (int x = 0; x < m_width; ++x) {
        row[3 * x] = 255;  // blue, in BGR order
        row[3 * x + 1] = 0;
        row[3 * x + 2] = 0;
      }
    }
    return 1;
  }
  void Draw(QPainter*) override {}
  void BeginFrame() override { ++begins; }
  void EndFrame() override { ++ends; }
  int begins = 0, ends = 0;

 private:
  int m_width, m_height;
};

// The box of the blue pixels on pdftoppm's 600-dpi rendering: "WxH+X+Y" as ImageMagick gives it.
struct Box {
  int width = 0, height = 0, x = 0, y = 0;
};
Box BlueBox(const fs::path& pdf, const std::string& artifact) {
  const fs::path png = pdf.parent_path() / (pdf.stem().string() + "-page");
  Output("pdftoppm -r 600 -png -singlefile " + Quote(pdf) + " " + Quote(png));
  const fs::path page = png.string() + ".png";
  const fs::path artifacts = KESTRA_ARTIFACTS_DIR;
  std::error_code ec;
  fs::create_directories(artifacts, ec);
  fs::copy_file(page, artifacts / (artifact + ".png"), fs::copy_options::overwrite_existing, ec);
  const std::string text =
      Output("convert " + Quote(page) + " -fuzz 30% -fill white +opaque '#0000ff' -format '%@' info:");
  Box box;
  if (std::sscanf(text.c_str(), "%dx%d+%d+%d", &box.width, &box.height, &box.x, &box.y) != 4) return {};
  return box;
}

// A4 at 600 dpi as QPrinter reports it for a PDF file: 4958 x 7017 pixels (its page of 595 x
// 842 points) of 210 x 297 mm.
constexpr CPlayerPrinter::PageMetrics kA4 = {4958, 7017, 210, 297, 600, 600};


TEST(PrintPlacement, MarginsAndHeaderLinesOfAnA4PageAt600Dpi) {
  const CPlayerPrinter::PageLayout layout = CPlayerPrinter::LayoutOf(kA4);
  EXPECT_EQ(layout.left, 236);
  EXPECT_EQ(layout.right, 236);
  EXPECT_EQ(layout.top, 236);
  EXPECT_EQ(layout.firstLine, 236);
  EXPECT_EQ(layout.secondLine, 236 + 118);
  EXPECT_EQ(layout.pictureTop, 236 + 118 + 236);
}

// Available area: 4486 x 6191 from (236, 590).
TEST(PrintPlacement, PicturesKeepTheirSizeOrAreScaledIntoTheAvailableArea) {
  struct Case {
    const char* name;
    int width, height;
    QRect placed;
  } const cases[] = {
      {"640 x 480 at its own size", 640, 480, {236, 590, 4000, 3000}},
      {"exactly the available width", 717, 100, {236, 590, 4481, 625}},
      {"wider than the page: the available width", 1600, 1200, {236, 590, 4486, 3364}},
      {"taller than the page: the available height", 800, 2000, {236, 590, 2476, 6191}},
      // Smaller than the page but not than the area: kept at its own size it would run 4875
      // pixels from the left margin, past the page's right edge.
      {"a little smaller than the page", 780, 520, {236, 590, 4486, 2990}},
      {"a little lower than the page", 400, 1100, {236, 590, 2251, 6191}},
      // Relatively wider than the page (the branch of the width) but relatively taller than the
      // area: the width alone would overhang the bottom margin.
      {"aspect between the page's and the area's", 1600, 2234, {236, 590, 4434, 6191}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect placed = CPlayerPrinter::PicturePlacement(kA4, c.width, c.height);
    EXPECT_EQ(placed, c.placed);
    EXPECT_LE(placed.x() + placed.width(), kA4.width - 236) << "past the right margin";
    EXPECT_LE(placed.y() + placed.height(), kA4.height - 236) << "past the bottom margin";
  }
}

class Printing : public testing::Test {
 public:
  static void SetUpTestSuite() {
    const fs::path module = fs::path(KESTRA_OUT_DIR) / "UiResources.so";
    ASSERT_EQ(platform::ComRegisterModule(module), S_OK);
    CResourceText::GetInstance()->Unload();
    ASSERT_TRUE(CResourceText::GetInstance()->IsLoaded());
  }
  void SetUp() override {
    clock.Attach(&speed, &status);
    clock.SetTime(int(kClockTime), 0);
    fs::remove_all(folder);
    fs::create_directories(folder);
  }

  // Prints with the dialog replaced by the A4 PDF page of file; the number of jobs printed.
  int PrintTo(const fs::path& file, const std::vector<CPlayerPrinter::Job>& jobs) {
    printer.SetDialogForTest([&](QPrinter& p) {
      ++dialogs;
      UsePdfPage(p, file);
      return true;
    });
    return Print(jobs);
  }
  // The dialog, then the jobs with the page of the player's printing.
  int Print(const std::vector<CPlayerPrinter::Job>& jobs) {
    if (!printer.ShowDialog(nullptr)) return 0;
    return printer.PrintJobs(jobs, [&](QPainter& painter, const CPlayerPrinter::Job& job) {
      CPlayerPrinter::PrintPage(painter, CPlayerPrinter::MetricsOf(printer.Printer()), job.source, job.cameraName,
                                &clock);
    });
  }

  testzone::CScopedZone zone{"Asia/Tokyo"};
  CPlayerSpeed speed;
  CPlayerStatus status;
  CPlayTime clock;
  CPlayerPrinter printer;
  int dialogs = 0;
  const fs::path folder = fs::path(std::getenv("HOME")) / "printing" /
                          testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(Printing, HeaderLinesNameTheCameraAndTheClockTime) {
  EXPECT_EQ(CPlayerPrinter::FirstLine(L"cam A"), L"カメラ名：cam A");
  const std::wstring lead = CResourceText::GetInstance()->LoadText(106092);
  const std::wstring date = CResourceText::GetInstance()->FormatDateText(-1, 2024, 1, 10);
  ASSERT_FALSE(date.empty());
  EXPECT_EQ(CPlayerPrinter::SecondLine(kClockTime), lead + date + L" 10:20:03");
  EXPECT_EQ(CPlayerPrinter::SecondLine(1704844800 + 5 * 60 + 7), lead + date + L" 09:05:07") << "two digits a field";
  // A name holding a conversion is printed as it is, never interpreted.
  EXPECT_EQ(CPlayerPrinter::FirstLine(L"%s%n"), L"カメラ名：%s%n");
}

TEST_F(Printing, TwoMonitorsTwoJobsNamedKestraViewEachWithItsPicture) {
  CPictureSource first(640, 480), second(1600, 1200);
  const fs::path file = folder / "monitors.pdf";
  ASSERT_EQ(PrintTo(file, {{&first, L"cam A"}, {&second, L"cam B"}}), 2);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(first.begins, 1);
  EXPECT_EQ(first.ends, 1);
  EXPECT_EQ(second.ends, 1);
  EXPECT_EQ(CPlayerPrinter::MetricsOf(printer.Printer()), kA4);
  const fs::path files[] = {file, folder / "monitors-2.pdf"};
  for (const fs::path& pdf : files) {
    SCOPED_TRACE(pdf.filename().string());
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(InfoField(pdf, "Title"), "KestraView");
    EXPECT_EQ(InfoField(pdf, "Pages"), "1");
  }
  EXPECT_EQ(printer.Printer().outputFileName().toStdString(), file.string()) << "the choice stays";

  // 640 x 480 at 96 dpi on the 600-dpi page: 4000 x 3000 pixels at the left margin below the
  // header lines, whether the picture is embedded at its own size or stretched.
  const std::vector<ListedImage> images = ListImages(file);
  ASSERT_EQ(images.size(), 1u);
  ASSERT_GT(images[0].xppi, 0);
  EXPECT_NEAR(double(images[0].width) / images[0].xppi * 600, 4000, 2);
  EXPECT_NEAR(double(images[0].height) / images[0].yppi * 600, 3000, 2);
  const Box box = BlueBox(file, "print-640x480-a4-600dpi");
  EXPECT_NEAR(box.width, 4000, 2);
  EXPECT_NEAR(box.height, 3000, 2);
  EXPECT_NEAR(box.x, 236, 2);
  EXPECT_NEAR(box.y, 590, 2);
  const std::string text = Text(file);
  EXPECT_NE(text.find("カメラ名：cam A"), std::string::npos) << text;
  EXPECT_NE(text.find(" 10:20:03"), std::string::npos) << text;

  // Larger than the page: the available width, the aspect ratio kept.
  const Box large = BlueBox(files[1], "print-1600x1200-a4-600dpi");
  EXPECT_NEAR(large.width, 4486, 2);
  EXPECT_NEAR(large.height, 3364, 2);
  EXPECT_NEAR(large.x, 236, 2);
  EXPECT_NEAR(large.y, 590, 2);
}

// A picture a little smaller than the page lies wholly inside the margins.
TEST_F(Printing, APictureALittleSmallerThanThePageStaysInsideTheMargins) {
  CPictureSource source(780, 520);
  const fs::path file = folder / "near-page.pdf";
  ASSERT_EQ(PrintTo(file, {{&source, L"cam"}}), 1);
  const Box box = BlueBox(file, "print-780x520-a4-600dpi");
  EXPECT_NEAR(box.x, 236, 2);
  EXPECT_NEAR(box.y, 590, 2);
  EXPECT_LE(box.x + box.width, kA4.width - 236 + 2);
  EXPECT_LE(box.y + box.height, kA4.height - 236 + 2);
  EXPECT_NEAR(box.width, 4486, 2);
  EXPECT_NEAR(box.height, 2990, 2);
}

// A monitor without a picture prints a blank page: neither the picture nor the header lines.
TEST_F(Printing, AMonitorWithoutAPicturePrintsABlankPage) {
  CPictureSource empty(0, 0);
  const fs::path file = folder / "blank.pdf";
  ASSERT_EQ(PrintTo(file, {{&empty, L"cam"}}), 1);
  EXPECT_EQ(empty.begins, 1);
  EXPECT_EQ(empty.ends, 1) << "the frame is ended";
  EXPECT_EQ(InfoField(file, "Pages"), "1");
  EXPECT_TRUE(ListImages(file).empty());
  std::string text = Output("pdftotext " + Quote(file) + " -");
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
             text.end());
  EXPECT_EQ(text, "");
}

TEST_F(Printing, ACancelledDialogPrintsNothing) {
  CPictureSource source(640, 480);
  const QString before = printer.Printer().outputFileName();
  printer.SetDialogForTest([&](QPrinter&) { return false; });
  EXPECT_EQ(Print({{&source, L"cam"}}), 0);
  EXPECT_EQ(source.begins, 0);
  EXPECT_EQ(printer.Printer().outputFileName(), before);
  EXPECT_TRUE(fs::is_empty(folder));
}

// The first job's file cannot be written (a folder stands under its name): that job prints
// nothing and the next monitor's job still runs.
TEST_F(Printing, AJobThatCannotBeWrittenLeavesTheOthersToRun) {
  CPictureSource first(640, 480), second(640, 480);
  const fs::path file = folder / "blocked.pdf";
  fs::create_directories(file);
  EXPECT_EQ(PrintTo(file, {{&first, L"cam A"}, {&second, L"cam B"}}), 1);
  EXPECT_EQ(first.begins, 0) << "no page was started";
  EXPECT_EQ(second.ends, 1);
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_EQ(ListImages(folder / "blocked-2.pdf").size(), 1u);
}

// Sets an environment variable for a scope.
class CScopedEnv {
 public:
  CScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~CScopedEnv() {
    if (m_old)
      setenv(m_name, m_old->c_str(), 1);
    else
      unsetenv(m_name);
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// Where no printer exists, the first print goes to the proposed file as it stands: in the
// documents folder when there is one, else in the home folder (a home without "Documents").
TEST_F(Printing, TheProposedFileLiesInAFolderThatExists) {
  if (printer.Printer().outputFormat() != QPrinter::PdfFormat) GTEST_SKIP() << "a printer is installed";
#if defined(__SANITIZE_ADDRESS__)
  // Fontconfig reads its configuration again for the test's own home and keeps the first one.
  __lsan_disable();
  struct CLeakCheckBack {
    ~CLeakCheckBack() { __lsan_enable(); }
  } leakCheckBack;
#endif
  const fs::path home = folder / "home";
  fs::create_directories(home);
  CScopedEnv homeEnv("HOME", home.string());
  CScopedEnv configEnv("XDG_CONFIG_HOME", (home / ".config").string());
  struct {
    bool documents;
    fs::path expected;
  } const cases[] = {{false, home / "KestraView.pdf"}, {true, home / "Documents" / "KestraView.pdf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    if (c.documents) fs::create_directories(home / "Documents");
    CPlayerPrinter first;
    EXPECT_EQ(fs::path(first.Printer().outputFileName().toStdString()), c.expected);
    // The dialog is accepted as proposed.
    first.SetDialogForTest([](QPrinter&) { return true; });
    CPictureSource source(320, 240);
    ASSERT_TRUE(first.ShowDialog(nullptr));
    EXPECT_EQ(first.PrintJobs({{&source, L"cam"}},
                              [&](QPainter& painter, const CPlayerPrinter::Job& job) {
                                CPlayerPrinter::PrintPage(painter, CPlayerPrinter::MetricsOf(first.Printer()),
                                                          job.source, job.cameraName, &clock);
                              }),
              1);
    EXPECT_EQ(source.ends, 1);
    EXPECT_GT(fs::file_size(c.expected), 0u);
  }
}

}  // namespace

// The progress window with real jobs on its worker thread: results, cancel after the job
// returned, Escape, the bar's range, text repaints, and one screenshot under Xvfb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "WidgetTestSupport.h"
#include "widgets/CGdiplusBtn.h"
#include "widgets/CProgressWnd.h"
#include "testxvfb/Xvfb.h"

namespace {

// A job made of a function; it records its steps with the UI thread's.
class CJob : public CProgressWnd::IWorker {
 public:
  explicit CJob(std::function<int(IProgressCtrl*, platform::CEvent*)> body) : m_body(std::move(body)) {}
  int Run(IProgressCtrl* control, platform::CEvent* cancel) override {
    ++runs;
    return m_body(control, cancel);
  }
  std::atomic<int> runs{0};

 private:
  std::function<int(IProgressCtrl*, platform::CEvent*)> m_body;
};

// The lock lets the job's thread and the UI thread write into one list, whose order then shows
// which step came first.
class COrder {
 public:
  void Note(const std::string& step) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_steps.push_back(step);
  }
  std::vector<std::string> Steps() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_steps;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_steps;
};

bool Cancelled(platform::CEvent* cancel, int waitMs) {
  // A wait that times out returns another value, so false means the event was not set within
  // waitMs.
  return platform::WaitForSingleObject(cancel, static_cast<platform::DWORD>(waitMs)) == platform::WAIT_OBJECT_0;
}

// Runs the window modally with the job; act runs inside its loop once the job started.
int RunWindow(CJob& job, bool cancelVisible, std::function<void(CProgressWnd&)> act = {},
        CProgressWnd* window = nullptr) {
  // Destroyed on return, which joins the thread while the caller's job still exists. A test passes
  // its own window when it wants to look at it afterwards.
  CProgressWnd local;
  CProgressWnd& w = window != nullptr ? *window : local;
  w.SetCancelVisible(cancelVisible);
  EXPECT_TRUE(w.Initialize(&job, L"DejaVu Sans", L"Cancel", L"9 20 5 0"));
  // Queued before DoModal, because that call blocks; the timer fires inside its loop.
  if (act) QTimer::singleShot(50, [&] { act(w); });
  return w.DoModal(nullptr);
}

class ProgressWnd : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(widgettest::RegisterUiResources()); }
};

}  // namespace

// Only 1 is success. The values 0 and 7 and an exception all have to come back as 3.
TEST_F(ProgressWnd, JobResults) {
  CJob done([](IProgressCtrl*, platform::CEvent*) { return 1; });
  EXPECT_EQ(RunWindow(done, true), 1);
  EXPECT_EQ(done.runs, 1);
  CJob failed([](IProgressCtrl*, platform::CEvent*) { return 0; });
  EXPECT_EQ(RunWindow(failed, true), 3);
  CJob other([](IProgressCtrl*, platform::CEvent*) { return 7; });
  EXPECT_EQ(RunWindow(other, true), 3);
  CJob throws([](IProgressCtrl*, platform::CEvent*) -> int { throw std::runtime_error("disk full"); });
  EXPECT_EQ(RunWindow(throws, true), 3) << "a job that throws has failed";
}

TEST_F(ProgressWnd, CancelEndsTheWindowOnlyAfterTheJobReturned) {
  COrder order;
  std::atomic<bool> started{false};
  CJob job([&](IProgressCtrl*, platform::CEvent* cancel) {
    order.Note("run");
    started = true;
    const bool seen = Cancelled(cancel, 5000);  // bounded
    order.Note(seen ? "cancel seen" : "no cancel");
    // Leaves a gap in which a window that did not wait for the job would end first and change the
    // order of the steps.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // returns a little later
    order.Note("returned");
    return 0;
  });
  const int result = RunWindow(job, true, [&](CProgressWnd& w) {
    while (!started) QTest::qWait(5);
    // The click reaches OnCommand directly, which blocks until the job has returned, so "returned"
    // is noted before this call comes back.
    QTest::mouseClick(w.CancelButton(), Qt::LeftButton, {}, QPoint(40, 12));
  });
  order.Note("window ended");
  EXPECT_EQ(result, 2);
  EXPECT_EQ(order.Steps(), (std::vector<std::string>{"run", "cancel seen", "returned", "window ended"}));
}

TEST_F(ProgressWnd, EscapeCancelsAlsoWithTheButtonHidden) {
  std::atomic<bool> started{false};
  CJob job([&](IProgressCtrl*, platform::CEvent* cancel) {
    started = true;
    // Without the Escape the job would return 1 after five seconds and the window would end with 1
    // instead of 2.
    return Cancelled(cancel, 5000) ? 0 : 1;
  });
  bool buttonShown = true;
  const int result = RunWindow(job, false, [&](CProgressWnd& w) {
    while (!started) QTest::qWait(5);
    // Read while the window is up, since a hidden window would report its button as not visible in
    // any case.
    buttonShown = w.CancelButton()->isVisible();
    QTest::keyClick(&w, Qt::Key_Escape);
  });
  EXPECT_FALSE(buttonShown);
  EXPECT_EQ(result, 2);
}

TEST_F(ProgressWnd, RangeAndPositionReachTheBar) {
  struct Case {
    unsigned maximum, position;
    int barMaximum, barValue;
  } cases[] = {
      {32767, 1234, 32767, 1234},
      {65535, 65535, 65535, 65535},
      {1000000, 500000, 10000, 5000},  // scaled by a power of ten below 65536
  };
  for (const auto& c : cases) {
    // The job returns at once. Its range and position are posted before the final command, so the
    // bar has both when the window closes. The case of 65535 is the largest maximum left unscaled,
    // and 1000000 is divided by 100.
    CJob job([&](IProgressCtrl* control, platform::CEvent*) {
      control->SetRange(0, c.maximum);
      control->SetPos(c.position);
      return 1;
    });
    // Declared after the job and so destroyed before it, which joins the thread while the job is
    // still there.
    CProgressWnd window;
    EXPECT_EQ(RunWindow(job, true, {}, &window), 1);
    EXPECT_EQ(window.Bar()->maximum(), c.barMaximum) << c.maximum;
    EXPECT_EQ(window.Bar()->value(), c.barValue) << c.maximum;
  }
}

TEST_F(ProgressWnd, SameTextInOtherCaseDoesNotRepaint) {
  CProgressWnd window;
  // With no worker the show does not signal m_start, so the thread stays idle until the destructor
  // stops it, and no job can cause repaints that would disturb the count.
  ASSERT_TRUE(window.Initialize(nullptr, L"DejaVu Sans", L"Cancel", L"9 20 5 0"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto settle = [] {
    for (int i = 0; i < 5; ++i) QTest::qWait(10);
  };
  window.SetText(L"Exporting camera 1");
  settle();
  // Taken after the first text has been painted, so that the repaint it causes is not counted
  // against the second one.
  const int painted = window.PaintCount();
  window.SetText(L"EXPORTING CAMERA 1");
  settle();
  EXPECT_EQ(window.PaintCount(), painted);
  // From the worker's side too: another thread's text reaches the window as a repaint.
  std::thread([&] { window.SetText(L"Exporting camera 2"); }).join();
  settle();
  EXPECT_GT(window.PaintCount(), painted);
  window.hide();
}

// Skipped in a normal run; Screenshot starts it in a child process and photographs the window it
// shows.
TEST_F(ProgressWnd, Scene) {
  if (!testxvfb::InScene()) GTEST_SKIP() << "runs as the child of ProgressWnd.Screenshot";
  // Sets the bar to half and then holds the window open until the cancel, or for 20 seconds at
  // most.
  CJob job([](IProgressCtrl* control, platform::CEvent* cancel) {
    control->SetRange(0, 100);
    control->SetPos(50);
    control->SetText(L"Exporting");
    return Cancelled(cancel, 20000) ? 0 : 1;
  });
  CProgressWnd window;
  window.SetCancelVisible(true);
  ASSERT_TRUE(window.Initialize(&job, L"DejaVu Sans", L"Cancel", L"9 20 5 0"));
  QTimer::singleShot(300, [&] {
    const QRect g = window.geometry();
    const QRect bar = window.Bar()->geometry();
    // Written before "ready", because the parent waits for that line and then reads the geometry.
    // The numbers are the window's x, y, width and height, then the bar's x, y and width, and the
    // parent scans them in this order.
    testxvfb::SceneLine("geometry " + std::to_string(g.x()) + " " + std::to_string(g.y()) + " " +
                        std::to_string(g.width()) + " " + std::to_string(g.height()) + " " +
                        std::to_string(bar.x()) + " " + std::to_string(bar.y()) + " " +
                        std::to_string(bar.width()));
    testxvfb::SceneLine("ready");
  });
  // Released by the parent: the window is cancelled.
  QTimer check;
  // Polled from a timer because DoModal blocks this thread; the Escape then ends the window with
  // 2.
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (testxvfb::Released()) QTest::keyClick(&window, Qt::Key_Escape);
  });
  check.start(20);
  EXPECT_EQ(window.DoModal(nullptr), 2);
}

TEST_F(ProgressWnd, Screenshot) {
  if (testxvfb::kThreadSanitizer) GTEST_SKIP() << "Qt's X platform threads are not instrumented";
  testxvfb::CXvfb server(800, 600);
  ASSERT_TRUE(server.Started());
  testxvfb::CSceneChild scene("ProgressWnd.Scene");
  ASSERT_TRUE(scene.WaitForLine("ready"));
  QTest::qWait(500);
  int x = 0, y = 0, w = 0, h = 0, bx = 0, by = 0, bw = 0;
  ASSERT_EQ(std::sscanf(scene.LastLine("geometry ").c_str(), "%d %d %d %d %d %d %d", &x, &y, &w, &h, &bx, &by, &bw), 7);
  const std::string file = (std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "progress.png").string();
  // Taken before Finish, while the scene's window is still on the screen.
  ASSERT_TRUE(server.Screenshot(file));
  EXPECT_EQ(scene.Finish(), 0);
  const QImage shot(QString::fromStdString(file));
  ASSERT_EQ(shot.size(), QSize(800, 600));
  // Five pixels in from the top right corner lies inside the border and away from the text.
  EXPECT_EQ(widgettest::Rgb(shot.pixel(x + w - 5, y + 5)), "48,48,48") << "background";
  EXPECT_EQ(widgettest::Rgb(shot.pixel(x, y + h / 2)), "143,143,136") << "border";
  // The bar is 372 - 20 = 352 wide and filled to 176, so a quarter, at 88, is in the filled part
  // and three quarters, at 264, in the empty part. The bar's position is relative to the window,
  // hence the added x and y.
  EXPECT_EQ(widgettest::Rgb(shot.pixel(x + bx + bw / 4, y + by + 5)), "148,219,27") << "bar at 50 %";
  EXPECT_EQ(widgettest::Rgb(shot.pixel(x + bx + bw * 3 / 4, y + by + 5)), "0,0,0") << "bar's rest";
}

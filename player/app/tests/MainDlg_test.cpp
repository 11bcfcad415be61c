// The main dialog on the offscreen platform: its layout numbers, the resize borders of its hit
// test, the band's messages posted from other threads, the close question and the order of
// the close, and the record store's tuning at start-up.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/AppResources.h"
#include "app/CMainDlg.h"
#include "app/MainDlgMessages.h"
#include "selector/CRecordSelectorWnd.h"
#include "windows/CPlayerWnd.h"
#include "app/CStartUpOpener.h"
#include "app/PlayerStartup.h"
#include "platform/clock.h"
#include "platform/mmtimer.h"
#include "platform/text.h"
#include "recordtree/RecordTree.h"
#include "platform/ui/WindowMessages.h"

namespace {

// Runs the event loop until the condition holds (at most 10 s).
bool PumpUntil(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void PostFromWorker(const platform::ui::CWindowHandle& window, unsigned number, std::uintptr_t wParam = 0) {
  std::thread worker([&] { window.Post(number, wParam); });
  worker.join();
}

int CanDrag(CMainDlg& dialog) {
  int answer = -1;
  platform::ui::SendMessage(&dialog, app::kMsgCanDrag, reinterpret_cast<std::uintptr_t>(&answer));
  return answer;
}

int Register(const std::string& module) {
  const std::string command =
      std::string("'") + KESTRA_REGSVR + "' '" + KESTRA_OUT_DIR + "/" + module + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The band's images and texts come from the UI resource server of the run-time tree.
class MainDlg : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(Register("UiResources.so"), 0); }
};

}  // namespace

TEST_F(MainDlg, PlacesItsChildrenByTheFixedNumbers) {
  CMainDlg dialog;
  dialog.Create();
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("KestraPlayer"));
  EXPECT_EQ(dialog.size(), QSize(800, 600));
  EXPECT_EQ(dialog.minimumSize(), QSize(800, 600));
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint offset = dialog.geometry().center() - work.center();
  EXPECT_LE(std::abs(offset.x()), 1);
  EXPECT_LE(std::abs(offset.y()), 1);
  ASSERT_NE(dialog.RecordSelectorWindow(), nullptr);
  ASSERT_NE(dialog.PlayerWindow(), nullptr);

  struct Size {
    int width, height;
  } sizes[] = {{800, 600}, {1024, 700}, {1333, 911}};
  for (const Size& s : sizes) {
    dialog.resize(s.width, s.height);
    ASSERT_TRUE(PumpUntil([&] { return dialog.size() == QSize(s.width, s.height); }));
    EXPECT_EQ(dialog.Menu().geometry(), QRect(10, 10, s.width - 20, 36)) << s.width;
    EXPECT_EQ(dialog.RecordSelectorWindow()->geometry(), QRect(10, 46, 280, s.height - 56)) << s.width;
    EXPECT_EQ(dialog.PlayerWindow()->geometry(), QRect(290, 46, s.width - 300, s.height - 56)) << s.width;
    // The band's buttons: close 5 pixels from the right edge, 10 pixels between the others.
    const CGdiplusBtn& close = dialog.Menu().Button(app::kCmdClose);
    const CGdiplusBtn& maximise = dialog.Menu().Button(app::kCmdMaximise);
    const CGdiplusBtn& minimise = dialog.Menu().Button(app::kCmdMinimise);
    const int bw = maximise.width();
    EXPECT_GT(bw, 0);
    EXPECT_EQ(close.geometry().topLeft(), QPoint(s.width - 20 - 5 - bw, 8));
    EXPECT_EQ(maximise.x(), close.x() - bw - 10);
    EXPECT_EQ(minimise.x(), maximise.x() - bw - 10);
    // Rounded corners: the corner pixel is cut away, the edge middle kept.
    EXPECT_FALSE(dialog.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(s.width / 2, 0)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(s.width - 1, s.height / 2)));
  }
  EXPECT_FALSE(app::LoadAppImage(QStringLiteral("MAINMENU"), app::kIdTitleImage).isNull());
  EXPECT_FALSE(dialog.Menu().TitleImage().isNull());
}

TEST_F(MainDlg, HitTestGivesTenPixelResizeBordersUnlessMaximised) {
  CMainDlg dialog;
  dialog.Create();
  dialog.show();
  struct Case {
    QPoint point;
    int hit;
  } cases[] = {
      {{0, 0}, app::HTTOPLEFT},       {{10, 10}, app::HTTOPLEFT},      {{5, 599}, app::HTBOTTOMLEFT},
      {{10, 300}, app::HTLEFT},       {{11, 300}, app::HTCLIENT},      {{790, 0}, app::HTTOPRIGHT},
      {{799, 590}, app::HTBOTTOMRIGHT}, {{790, 300}, app::HTRIGHT},    {{789, 300}, app::HTCLIENT},
      {{400, 10}, app::HTTOP},        {{400, 11}, app::HTCLIENT},      {{400, 590}, app::HTBOTTOM},
      {{400, 589}, app::HTCLIENT},    {{400, 300}, app::HTCLIENT},
  };
  for (const Case& c : cases) EXPECT_EQ(dialog.HitTest(c.point), c.hit) << c.point.x() << "," << c.point.y();
  dialog.ToggleMaximise();
  for (const Case& c : cases) EXPECT_EQ(dialog.HitTest(c.point), app::HTCLIENT);
}

// The band's messages, posted from a worker thread, reach the dialog on the UI thread: the
// toggle maximises and restores (square corners and no drag while maximised), minimise
// minimises, and the drag question is answered by a sent message.
TEST_F(MainDlg, BandMessagesFromAWorkerThreadReachTheDialog) {
  CMainDlg dialog;
  dialog.Create();
  dialog.show();
  const QRect normal = dialog.geometry();
  EXPECT_EQ(CanDrag(dialog), 1);
  EXPECT_TRUE(dialog.Menu().Button(app::kCmdMaximise).isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.Menu().Button(app::kCmdRestore).isVisibleTo(&dialog));

  PostFromWorker(dialog.Handle(), app::kMsgToggleMaximise);
  ASSERT_TRUE(PumpUntil([&] { return dialog.IsMaximised(); }));
  EXPECT_EQ(CanDrag(dialog), 0);
  EXPECT_TRUE(dialog.mask().isEmpty());
  EXPECT_EQ(dialog.geometry(), dialog.screen()->availableGeometry());
  EXPECT_FALSE(dialog.Menu().Button(app::kCmdMaximise).isVisibleTo(&dialog));
  EXPECT_TRUE(dialog.Menu().Button(app::kCmdRestore).isVisibleTo(&dialog));

  // The restore button and a double click on the band toggle the same way.
  QTest::mouseClick(&dialog.Menu().Button(app::kCmdRestore), Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_TRUE(PumpUntil([&] { return !dialog.IsMaximised(); }));
  EXPECT_EQ(dialog.geometry(), normal);
  EXPECT_FALSE(dialog.mask().isEmpty());
  QTest::mouseDClick(&dialog.Menu(), Qt::LeftButton, {}, QPoint(300, 20));
  ASSERT_TRUE(PumpUntil([&] { return dialog.IsMaximised(); }));
  QTest::mouseClick(&dialog.Menu().Button(app::kCmdRestore), Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_TRUE(PumpUntil([&] { return !dialog.IsMaximised(); }));

  PostFromWorker(dialog.Handle(), app::kMsgMinimise);
  ASSERT_TRUE(PumpUntil([&] { return dialog.isMinimized(); }));
}

// The close button, WM_CLOSE and Alt+F4 all ask text 106003; Cancel keeps everything.
TEST_F(MainDlg, EveryCloseAsksTheQuestionAndCancelKeepsTheWindow) {
  CMainDlg dialog;
  dialog.Create();
  dialog.show();
  std::vector<QString> asked;
  dialog.SetQuestionForTest([&](QWidget*, const QString& text) {
    asked.push_back(text);
    return 2;
  });
  QTest::mouseClick(&dialog.Menu().Button(app::kCmdClose), Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_TRUE(PumpUntil([&] { return asked.size() == 1; }));
  dialog.close();
  ASSERT_TRUE(PumpUntil([&] { return asked.size() == 2; }));
  dialog.activateWindow();
  QTest::keyClick(&dialog, Qt::Key_F4, Qt::AltModifier);
  ASSERT_TRUE(PumpUntil([&] { return asked.size() == 3; }));
  PostFromWorker(dialog.Handle(), platform::ui::WM_COMMAND, app::IDOK);
  ASSERT_TRUE(PumpUntil([&] { return asked.size() == 4; }));
  for (const QString& text : asked) EXPECT_FALSE(text.isEmpty());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.Menu().IsWindow());
  EXPECT_NE(dialog.PlayerWindow(), nullptr);
  EXPECT_NE(dialog.RecordSelectorWindow(), nullptr);
}

// OK ends the event loop with exit code 1 after the close steps in their fixed order.
TEST_F(MainDlg, OkEndsTheLoopWithOneAfterTheStepsInOrder) {
  CMainDlg dialog;
  dialog.Create();
  dialog.show();
  std::vector<std::string> steps;
  dialog.SetQuestionForTest([](QWidget*, const QString&) { return 1; });
  dialog.SetCloseLogForTest([&](const std::string& step) { steps.push_back(step); });
  QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
  QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(QCoreApplication::exec(), 1);
  EXPECT_EQ(steps, (std::vector<std::string>{"camera record information reset", "menu band destroyed",
                                             "player window destroyed", "tool-bar item loader shut down",
                                             "main dialog destroyed"}));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.Menu().IsWindow());
  EXPECT_EQ(dialog.PlayerWindow(), nullptr);
}

// Without the record store class the start-up goes on; with it the buffer size is set.
TEST_F(MainDlg, RecordStoreTuningIsSkippedWhenTheClassIsMissing) {
  EXPECT_FALSE(app::TuneRecordStore());
  {
    CMainDlg dialog;
    dialog.Create();
    dialog.show();
    EXPECT_TRUE(dialog.isVisible());
  }
  ASSERT_EQ(Register("KestraLib/RecordStore.so"), 0);
  EXPECT_TRUE(app::TuneRecordStore());
}

namespace {

// What the record information tells of the selection.
class CSelectionListener : public CCameraRecordInfo::IParserListener {
 public:
  void OnCameraFound(CameraRecordEntry) override {}
  void OnDateFound(std::wstring) override {}
  void OnTimeFound(std::wstring, std::wstring) override {}
  void OnFileFound(RecordFileEntry) override {}
  void OnCameraSelected(CameraRecordEntry entry) override {
    std::lock_guard<std::mutex> held(m_lock);
    camera = entry.name;
  }
  void OnDateTimeSelected(int year, int month, int day, int hour, int minute, int second, int) override {
    std::lock_guard<std::mutex> held(m_lock);
    if (minute >= 0) time = {year, month, day, hour, minute, second};
  }
  void OnSelectionCleared() override {}
  std::wstring Camera() const {
    std::lock_guard<std::mutex> held(m_lock);
    return camera;
  }
  std::vector<int> Time() const {
    std::lock_guard<std::mutex> held(m_lock);
    return time;
  }

 private:
  mutable std::mutex m_lock;
  std::wstring camera;
  std::vector<int> time;
};

struct CScopedEnvironment {
  explicit CScopedEnvironment(const std::string& value) { setenv("KESTRA_PLAYER_OPEN", value.c_str(), 1); }
  ~CScopedEnvironment() { unsetenv("KESTRA_PLAYER_OPEN"); }
};

}  // namespace

// KESTRA_PLAYER_OPEN: once shown, the dialog hands the folder to the selector and chooses its
// first camera, date, hour and time through the selector's controls.
TEST_F(MainDlg, StartUpFolderIsOpenedAndItsFirstTimeChosen) {
  ASSERT_EQ(Register("KestraLib/RecordStore.so"), 0);
  ASSERT_EQ(Register("KestraLib/RecServerClient.so"), 0);
  const std::filesystem::path root = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "start-up-folder";
  std::filesystem::remove_all(root);
  recordtree::CRecordTree tree(root);
  std::tm t = platform::LocalFields(2009, 10, 23, 10, 20);
  const std::int64_t begin = platform::MakeTime64(&t);
  for (const char* name : {"Cam A", "Cam B"}) {
    recordtree::CameraSpec camera;
    camera.folder = name;
    camera.storedName = platform::Utf8ToUtf16(name);
    camera.AddRecording(begin, begin + 600, 60);
    tree.Add(camera);
  }
  CScopedEnvironment open(root.string());
  CMainDlg dialog;
  CSelectionListener listener;
  dialog.RecordInfo().AddListener(&listener);
  dialog.Create();
  dialog.show();
  ASSERT_TRUE(PumpUntil([&] { return !listener.Time().empty(); }));
  EXPECT_EQ(dialog.RecordSelector()->CurrentCamera().name, listener.Camera());
  EXPECT_FALSE(listener.Camera().empty());
  EXPECT_EQ(listener.Time(), (std::vector<int>{2009, 10, 23, 10, 20, 0}));
  ASSERT_NE(dialog.StartUpOpener(), nullptr);
  // These files hold no pictures: the opener waits for one before it starts playback.
  ASSERT_TRUE(PumpUntil([&] { return dialog.StartUpOpener()->CurrentStep() == CStartUpOpener::Step::kPlay; }));
  EXPECT_NE(dialog.Player()->Status().GetStatus(), CPlayerStatus::kPlay);
  dialog.RecordInfo().RemoveListener(&listener);
}

// A name that is not a folder is ignored: nothing is opened.
TEST_F(MainDlg, StartUpNameThatIsNoFolderIsIgnored) {
  CScopedEnvironment open("/nonexistent/recordings");
  CMainDlg dialog;
  dialog.Create();
  dialog.show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(dialog.StartUpOpener(), nullptr);
  EXPECT_EQ(dialog.RecordSelector()->CameraList()->topLevelItemCount(), 0);
}

// Each of the player window's messages, posted from a worker thread, reaches its handler on the
// UI thread.
TEST_F(MainDlg, PlayerWindowMessagesFromAWorkerThreadReachTheirHandlers) {
  CMainDlg dialog;
  dialog.Create();
  dialog.show();
  CPlayerWnd* player = dialog.Player();
  ASSERT_NE(player, nullptr);
  for (unsigned number = CPlayerWnd::kRefresh; number <= CPlayerWnd::kPlayerStatusChanged; ++number) {
    const int before = player->HandledCount(number);
    PostFromWorker(player->Handle(), number);
    EXPECT_TRUE(PumpUntil([&] { return player->HandledCount(number) == before + 1; })) << number;
  }
}

// The player window holds the 1 ms timer resolution only while it lives.
TEST_F(MainDlg, PlayerWindowLeavesTheTimerResolutionAsItWas) {
  const int before = platform::GetTimerPeriodRequests(1);
  {
    CMainDlg dialog;
    dialog.Create();
    EXPECT_EQ(platform::GetTimerPeriodRequests(1), before + 1);
  }
  EXPECT_EQ(platform::GetTimerPeriodRequests(1), before);
}

// kestra_player_demo FOLDER CAMERA "YYYY-MM-DD HH:MM:SS" [--play SPEED] [--reverse]
//                    [--size WxH] [--ready-line]
// The player window in a test main window on a recording folder, with the record selector
// beside it on the same record information (so that a person can browse the folder and play
// from it): the selector reads the folder, then the camera is selected and the time, as the
// selector would do it. --size is the player window's size; the selector adds its strip. --play presses play (or reverse play) at the
// speed once the panel is enabled. --ready-line prints "ready" once the picture of the time has
// been painted (for the test that takes a screenshot of it). Registers the record store, the
// UI resource server and the trigger-event reader of the build in the COM class registry in use
// ($KESTRA_COM_REGISTRY) and loads the tool-bar items of the build. Continuous, event and
// trigger-event cameras play.
#include "playerwindow/CTestMainWindow.h"

#include "selector/CRecordSelectorWnd.h"

#include "clock/PlayerStatus.h"
#include "windows/CMonitorView.h"
#include "windows/CToolbarItemLoader.h"
#include "platform/com.h"
#include "base/DateTimeText.h"

#include <QApplication>
#include <QResizeEvent>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kestra_player_demo FOLDER CAMERA \"YYYY-MM-DD HH:MM:SS\" [--play SPEED] [--reverse]\n"
               "       [--size WxH] [--ready-line]\n");
  return 2;
}

// The selector strip on the left (as the main dialog places it) and the player on the rest.
class CDemoWindow : public QWidget {
 public:
  static constexpr int kStrip = 296;
  void Place(QWidget* selector, QWidget* player) {
    m_selector = selector;
    m_player = player;
    selector->setParent(this);
    player->setParent(this);
    selector->show();
    player->show();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    const QSize size = event->size();
    if (m_selector) m_selector->setGeometry(10, 10, kStrip - 20, std::max(0, size.height() - 20));
    if (m_player) m_player->setGeometry(kStrip, 0, std::max(0, size.width() - kStrip), size.height());
  }

 private:
  QWidget* m_selector = nullptr;
  QWidget* m_player = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 4) return Usage();
  const std::string folder = argv[1];
  const int camera = std::atoi(argv[2]);
  std::int64_t start = 0;
  const std::string startText = argv[3];
  if (camera <= 0 || !ParseDateTimeText(std::wstring(startText.begin(), startText.end()), start)) return Usage();
  double speed = 0;
  bool reverse = false, readyLine = false;
  int width = 800, height = 600;
  for (int i = 4; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--play" && i + 1 < argc) {
      speed = std::atof(argv[++i]);
    } else if (name == "--reverse") {
      reverse = true;
    } else if (name == "--ready-line") {
      readyLine = true;
    } else if (name == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) return Usage();
    } else {
      return Usage();
    }
  }
  const std::filesystem::path out = KESTRA_OUT_DIR;
  if (FAILED(platform::ComRegisterModule(KESTRA_RECORDSTORE_MODULE)) ||
      FAILED(platform::ComRegisterModule(out / "UiResources.so"))) {
    std::fprintf(stderr, "the record store or the UI resource server cannot be registered\n");
    return 1;
  }
  // The trigger-event index reader; without it a trigger-event camera plays no events.
  if (FAILED(platform::ComRegisterModule(KESTRA_RECSERVERCLIENT_MODULE)))
    std::fprintf(stderr, "the trigger-event reader cannot be registered\n");

  // The shipped tool-bar items of the build, as the program loads them beside itself.
  CToolbarItemLoader::Initialize((out / "ToolbarItem").wstring().c_str());
  struct CLoaderEnd {
    ~CLoaderEnd() { CToolbarItemLoader::Shutdown(); }
  } loaderEnd;
  playerwindow::CTestMainWindow window;
  if (!window.Initialised()) {
    std::fprintf(stderr, "the player window cannot be initialised\n");
    return 1;
  }
  CDemoWindow frame;
  CRecordSelectorWnd selector;  // leaves the record information before the window goes
  selector.SetCameraRecordInfo(&window.RecordInfo());
  frame.Place(&selector, &window);
  frame.setWindowTitle(QStringLiteral("Player window"));
  frame.resize(width + CDemoWindow::kStrip, height);
  frame.move(0, 0);
  frame.show();
  // The selector reads the folder; the camera is chosen once its row is there.
  selector.OpenFolder(std::filesystem::path(folder).wstring());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto listed = [&] {
    for (int i = 0; i < selector.CameraList()->topLevelItemCount(); ++i)
      if (selector.CameraList()->topLevelItem(i)->data(0, Qt::UserRole).toInt() == camera) return true;
    return false;
  };
  while (!listed() && std::chrono::steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 20);
  const std::optional<CameraRecordEntry> entry = window.FindCamera(std::filesystem::path(folder).wstring(), camera);
  if (!entry) {
    std::fprintf(stderr, "camera %d not found in %s\n", camera, folder.c_str());
    return 1;
  }
  window.Select(*entry, start);

  // Once the panel is enabled and the monitor shows a picture: play as asked, and tell.
  bool started = false, told = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    CPlayerWnd& player = window.Player();
    if (!player.ControlPanel().IsEnabled() || !player.HasPicture()) return;
    if (!started && speed > 0) {
      player.Speed().SetSpeed(speed);
      player.Status().SetStatus(reverse ? CPlayerStatus::kReversePlay : CPlayerStatus::kPlay);
    }
    started = true;
    if (readyLine && !told) {
      QWidget* view = player.Monitors().at(0).view->GetWindow();
      const QPoint at = view->mapToGlobal(QPoint(0, 0));
      std::printf("view %d %d %d %d\nready\n", at.x(), at.y(), view->width(), view->height());
      std::fflush(stdout);
      told = true;
    }
  });
  poll.start(50);
  return application.exec();
}

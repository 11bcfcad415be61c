// Sent messages, the command id of WM_COMMAND, and window timers: WM_TIMER with the timer's id reaches the window on its
// thread, a second SetTimer of an id restarts it, KillTimer stops it, and the timers end with
// their window.
#include "platform/ui/WindowMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace platform::ui;

class CWindow : public QObject {
 public:
  std::vector<unsigned> timers;
  std::vector<unsigned> others;

 protected:
  bool event(QEvent* e) override {
    if (e->type() != CMessageEvent::kType) return QObject::event(e);
    const auto* message = static_cast<CMessageEvent*>(e);
    if (message->Number() == WM_TIMER) {
      timers.push_back(unsigned(message->WParam()));
      e->accept();
    } else if (message->Number() == 0x8001) {
      others.push_back(unsigned(message->LParam()));
      e->accept();
    }
    return true;
  }
};

void PumpFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(WindowMessages, SendMessageHandlesBeforeItReturns) {
  CWindow window;
  EXPECT_TRUE(SendMessage(&window, 0x8001, 0, 42));
  EXPECT_EQ(window.others, std::vector<unsigned>{42});
  EXPECT_FALSE(SendMessage(&window, 0x8002));  // not taken
  EXPECT_FALSE(SendMessage(nullptr, 0x8001));
}

// A command is WM_COMMAND's wParam low word; other messages and other events carry none.
TEST(WindowMessages, CommandIdOnlyOfCommandMessages) {
  const CMessageEvent command(WM_COMMAND, 0x12340005, 7), empty(WM_COMMAND, 0xFFFF0000, 0), timer(WM_TIMER, 5, 0);
  const auto plain = std::make_unique<QEvent>(QEvent::User);
  EXPECT_EQ(CommandIdOf(&command), 5);
  EXPECT_EQ(CommandIdOf(&empty), 0);
  EXPECT_EQ(CommandIdOf(&timer), -1);
  EXPECT_EQ(CommandIdOf(plain.get()), -1);
  EXPECT_EQ(CommandIdOf(nullptr), -1);
}

TEST(WindowMessages, TimersByIdUntilKilledOrTheirWindowGoes) {
  CWindow window;
  EXPECT_FALSE(SetTimer(nullptr, 10, 5));
  EXPECT_FALSE(KillTimer(&window, 10));
  ASSERT_TRUE(SetTimer(&window, 10, 5));
  ASSERT_TRUE(SetTimer(&window, 11, 5));
  ASSERT_TRUE(SetTimer(&window, 10, 5));  // restarts the same timer, no second one
  PumpFor(60);
  EXPECT_GT(std::count(window.timers.begin(), window.timers.end(), 10u), 2);
  EXPECT_GT(std::count(window.timers.begin(), window.timers.end(), 11u), 2);
  EXPECT_EQ(window.findChildren<QObject*>().size(), 2);
  EXPECT_TRUE(KillTimer(&window, 10));
  EXPECT_FALSE(HasTimer(&window, 10));
  EXPECT_TRUE(HasTimer(&window, 11));
  window.timers.clear();
  PumpFor(40);
  EXPECT_EQ(std::count(window.timers.begin(), window.timers.end(), 10u), 0);
  EXPECT_GT(window.timers.size(), 0u);

  auto* gone = new CWindow;
  SetTimer(gone, 3, 1);
  delete gone;  // its timers with it
  PumpFor(10);
}

}  // namespace

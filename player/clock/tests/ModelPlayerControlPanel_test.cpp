/*
 * Checks the control panel model against a real clock, speed holder and status holder. The fixture
 * attaches the clock to both holders and builds the model on all three; a recording listener then
 * notes each notification by name, so a test compares the exact order of calls as well as the
 * values. Speed and status live in the holders, and the model passes their changes on, whoever
 * made them.
 */
#include "clock/ModelPlayerControlPanel.h"
#include "clock/PlayTime.h"
#include "clock/PlayerSpeed.h"
#include "clock/PlayerStatus.h"

#include "TestTicks.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Spans = std::vector<TimeSpan64>;

// Every notification by slot name, and the first span list as it was when told.
class CRecordingListener : public CModelPlayerControlPanel::IModelPlayerControlPanelListener {
 public:
  explicit CRecordingListener(CModelPlayerControlPanel* model = nullptr) : m_model(model) {}
  void OnSpeedChanged() override { calls.push_back("speed"); }
  void OnStatusChanged() override { calls.push_back("status"); }
  void OnRangeChanged() override { calls.push_back("range"); }
  void OnDownloadedRangesChanged() override {
    calls.push_back("ranges");
    // Reads the model from inside the notification, which shows what a listener finds at that very
    // moment.
    if (m_model) seen = m_model->GetDownloadedRanges();
  }
  void OnDownloadedRanges2Changed() override { calls.push_back("ranges2"); }
  void OnBusyChanged() override { calls.push_back("busy"); }
  std::vector<std::string> calls;
  Spans seen;

 private:
  CModelPlayerControlPanel* m_model;
};

using Calls = std::vector<std::string>;

class ControlPanelModel : public testing::Test {
 protected:
  ControlPanelModel() : zone("Asia/Tokyo"), ticks(5000) {
    clock.Attach(&speed, &status);
    model = std::make_unique<CModelPlayerControlPanel>(&status, &speed, &clock);
    model->AddListener(&listener);
  }
  // The order matters: the zone and ticks are in place before the clock is built and attached, and
  // the model, declared after the holders, is destroyed before them.
  testzone::CScopedZone zone;
  testticks::CScopedTicks ticks;
  CPlayerSpeed speed;
  CPlayerStatus status;
  CPlayTime clock;
  std::unique_ptr<CModelPlayerControlPanel> model;
  CRecordingListener listener{nullptr};
};

TEST_F(ControlPanelModel, SetRangeAlwaysEmptiesBothListsAndNotifies) {
  model->SetRange(100, 200);
  model->AddDownloadedRange(100, 150, false);
  model->SetDownloadedRange2(120, 130, false);
  // Setting the same range still empties both lists; that is told only as range, without ranges or
  // ranges2.
  model->SetRange(100, 200);  // the same range
  EXPECT_EQ(model->GetRange(), (TimeSpan64{100, 200}));
  EXPECT_EQ(model->GetDownloadedRanges(), Spans{});
  EXPECT_EQ(model->GetDownloadedRanges2(), Spans{});
  EXPECT_EQ(listener.calls, (Calls{"range", "range"}));
}

TEST_F(ControlPanelModel, FirstListKeepsTheFirstEndSecondListTheSecond) {
  model->AddDownloadedRange(300, 310, false);
  model->AddDownloadedRange(100, 110, false);
  model->AddDownloadedRange(100, 190, true);
  model->SetDownloadedRange2(100, 110, false);
  model->SetDownloadedRange2(100, 190, true);
  EXPECT_EQ(model->GetDownloadedRanges(), (Spans{{100, 110}, {300, 310}}));
  EXPECT_EQ(model->GetDownloadedRanges2(), (Spans{{100, 190}}));
  // The second 100 changes nothing in the first list but is still told, since the flag alone
  // decides; the additions with false stay silent.
  EXPECT_EQ(listener.calls, (Calls{"ranges", "ranges2"}));
  model->ClearDownloadedRanges2();
  EXPECT_EQ(model->GetDownloadedRanges2(), Spans{});
  EXPECT_EQ(listener.calls.size(), 2u);
}

TEST_F(ControlPanelModel, ABatchWithOneNotifyIsSeenWholeAtTheNotifiedCall) {
  CRecordingListener reader(model.get());
  model->AddListener(&reader);
  model->AddDownloadedRange(10, 20, false);
  model->AddDownloadedRange(30, 40, false);
  EXPECT_TRUE(reader.calls.empty());
  model->AddDownloadedRange(50, 60, true);
  EXPECT_EQ(reader.seen, (Spans{{10, 20}, {30, 40}, {50, 60}}));
  model->RemoveListener(&reader);
}

TEST_F(ControlPanelModel, StatusAndSpeedNotifyOnChangeBusyAlways) {
  model->SetStatus(CPlayerStatus::kPlay);
  model->SetStatus(CPlayerStatus::kPlay);
  model->SetSpeed(5.0);
  model->SetSpeed(5.0);
  model->SetBusy(true);
  model->SetBusy(true);
  model->SetBusy(false);
  // The holders drop a repeated value, so status and speed come once for two calls; busy comes for
  // each of the three.
  EXPECT_EQ(listener.calls, (Calls{"status", "speed", "busy", "busy", "busy"}));
  EXPECT_EQ(model->GetStatus(), CPlayerStatus::kPlay);
  EXPECT_EQ(model->GetSpeed(), 5.0);
  EXPECT_EQ(model->GetClockSpeed(), 5.0);  // the clock heard the holder too
  EXPECT_FALSE(model->IsBusy());
  // Changes made on the holders directly reach the model's listeners as well.
  status.SetStatus(CPlayerStatus::kPause);
  EXPECT_EQ(listener.calls.back(), "status");
}

TEST_F(ControlPanelModel, AListenerAddedTwiceIsToldOnceAndDefaultsDoNothing) {
  model->AddListener(&listener);
  struct BusyOnly : CModelPlayerControlPanel::IModelPlayerControlPanelListener {
    int busy = 0;
    // The other callbacks keep their default bodies, so a listener overrides just what it needs.
    void OnBusyChanged() override { ++busy; }
  } busyOnly;
  model->AddListener(&busyOnly);
  model->SetRange(1, 2);
  model->SetBusy(true);
  model->AddDownloadedRange(1, 2, true);
  model->SetDownloadedRange2(1, 2, true);
  model->SetSpeed(2.0);
  model->SetStatus(CPlayerStatus::kReversePlay);
  // Added twice, the listener still appears once per change; the single removal below is enough to
  // silence it.
  EXPECT_EQ(listener.calls, (Calls{"range", "busy", "ranges", "ranges2", "speed", "status"}));
  EXPECT_EQ(busyOnly.busy, 1);
  model->RemoveListener(&listener);
  model->SetBusy(false);
  EXPECT_EQ(listener.calls.size(), 6u);
  model->RemoveListener(&busyOnly);
}

TEST_F(ControlPanelModel, SetTimeMovesTheClockAndRestartsItsTickBase) {
  // SetTime clears the range, so it has to come before SetRange.
  clock.SetTime(1200000000, 0);
  clock.SetRange(1200000000, 0, 1200003600, 0);
  status.SetStatus(CPlayerStatus::kPlay);
  clock.SetDataReady(true);
  ticks.Advance(700);
  model->SetTime(1200000100, 250000);  // counting starts again here
  ticks.Advance(100);
  // 250000 plus 100 ms gives 350000. With the old tick base 800 ms would count and give 1200000101
  // s and 50000; had the range been cleared, the time would have stayed at 250000.
  EXPECT_EQ(model->GetTime(), (PlayTimeValue{1200000100, 350000}));
  EXPECT_EQ(listener.calls, (Calls{"status"}));  // SetTime tells nobody
}

TEST_F(ControlPanelModel, SecondFlagIsPlainState) {
  EXPECT_FALSE(model->GetSecondFlag());
  model->SetSecondFlag(true);
  EXPECT_TRUE(model->GetSecondFlag());
  EXPECT_TRUE(listener.calls.empty());
}

TEST_F(ControlPanelModel, ADestroyedModelHearsTheHoldersNoMore) {
  model.reset();
  status.SetStatus(CPlayerStatus::kPlay);  // would reach freed memory if the model stayed listed
  speed.SetSpeed(2.0);
  EXPECT_TRUE(listener.calls.empty());
}

}  // namespace

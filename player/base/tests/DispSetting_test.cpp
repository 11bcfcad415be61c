// The display settings: defined values without a per-user file, and the order in which a
// reload tells its listeners.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/xdg.h"
#include "base/CDispSetting.h"
#include "base/CKvvEnvironmentConfig.h"

namespace {

using Log = std::vector<std::pair<int, int>>;  // (listener number, slot)

// Turns each callback into a slot number and appends it to a log shared by several listeners, so
// one log shows the order across slots and across listeners. The log is held by reference and must
// outlive them.
class CLoggingListener : public CDispSetting::IDispSettingNotifyListener {
 public:
  CLoggingListener(int number, Log& log) : m_number(number), m_log(log) {}
  void OnMenuBarFullScreenChanged() override { Note(1); }
  void OnMenuBarNormalChanged() override { Note(2); }
  void OnCameraToolbarChanged() override { Note(3); }
  void OnImageFitChanged() override { Note(4); }
  void OnHalftoneChanged() override { Note(5); }
  void OnAutoSpeedChanged() override { Note(6); }
  void OnSettingsChanged() override { Note(7); }
  int number() const { return m_number; }

 protected:
  // Virtual so that a derived listener can act in the middle of a notification, whichever callback
  // it came through.
  virtual void Note(int slot) { m_log.emplace_back(m_number, slot); }

 private:
  int m_number;
  Log& m_log;
};

// The name matches the user file name a_b.ini pattern with "disp" and "user" set in SetUp. Each
// call replaces the file, so a key left out of the body returns to its default at the next Reload.
void WriteEnvironment(const std::string& body) {
  const auto file = platform::ConfigHome() / "Halden/KestraView2/config/disp_user.ini";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::trunc) << "[environment]\n" << body;
}

// Listeners registered with the instance for one test, in the set's (address) order.
class DispSettingReload : public testing::Test {
 protected:
  void SetUp() override {
    CKvvEnvironmentConfig::SetUserFileName(L"disp", L"user");
    // The instance is shared by the whole process and may carry values from an earlier test. The
    // reload from an empty section resets them, and it comes before the listeners are added so
    // that the log starts empty.
    setting = CDispSetting::GetInstance();
    WriteEnvironment("");  // every key at its default
    setting->Reload();
    for (int i = 0; i < 3; ++i) listeners.push_back(std::make_unique<CLoggingListener>(i, log));
    for (auto& l : listeners) setting->AddListener(l.get());
    setting->AddListener(listeners[0].get());  // held once
    std::vector<CLoggingListener*> sorted;
    for (auto& l : listeners) sorted.push_back(l.get());
    // The instance tells its listeners in address order, which changes from run to run, so the
    // expected order is worked out here.
    std::sort(sorted.begin(), sorted.end());
    for (auto* l : sorted) order.push_back(l->number());
  }
  // The instance outlives the test, so it must let go of the listeners before they are destroyed.
  void TearDown() override {
    for (auto& l : listeners) setting->RemoveListener(l.get());
  }
  // Each slot told to every listener in set order.
  Log Expected(std::initializer_list<int> slots) const {
    Log expected;
    // Slots form the outer loop: with the order 2, 0, 1 the slots 5 and 7 give (2,5), (0,5),
    // (1,5), (2,7), (0,7), (1,7).
    for (int slot : slots)
      for (int n : order) expected.emplace_back(n, slot);
    return expected;
  }

  CDispSetting* setting = nullptr;
  Log log;
  std::vector<std::unique_ptr<CLoggingListener>> listeners;
  std::vector<int> order;
};

}  // namespace

TEST(DispSetting, WithoutAUserFileNameTheInstanceHasDefinedValues) {
  // Once a name has been set in this process, the case without one can't be produced any more.
  if (!CKvvEnvironmentConfig::GetUserFileName().empty()) GTEST_SKIP() << "needs a fresh process";
  CDispSetting* setting = nullptr;
  // The environment configuration throws without a user file name, and that must not get out of
  // GetInstance.
  ASSERT_NO_THROW(setting = CDispSetting::GetInstance());
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(CDispSetting::GetInstance(), setting);
  EXPECT_FALSE(setting->IsMenuBarHiddenNormal());
  // True only without a file; with an empty per-user file the same flag is false.
  EXPECT_TRUE(setting->IsMenuBarHiddenFullScreen());
  EXPECT_FALSE(setting->IsCameraToolbarHidden());
  EXPECT_TRUE(setting->IsImageFit());
  EXPECT_FALSE(setting->IsHalftone());
  EXPECT_FALSE(setting->IsAutoSpeed());
  EXPECT_FALSE(ReturnFalse(setting));

  // A reload that cannot open the file changes nothing and still ends with slot 7.
  Log log;
  CLoggingListener listener(0, log);
  setting->AddListener(&listener);
  setting->Reload();
  setting->RemoveListener(&listener);
  EXPECT_EQ(log, (Log{{0, 7}}));
  EXPECT_TRUE(setting->IsImageFit());
}

TEST_F(DispSettingReload, DefaultsOfThePerUserFile) {
  EXPECT_FALSE(setting->IsCameraToolbarHidden()) << "cameratoolbar defaults to 1: shown";
  EXPECT_FALSE(setting->IsMenuBarHiddenNormal());
  EXPECT_FALSE(setting->IsMenuBarHiddenFullScreen());
  EXPECT_TRUE(setting->IsImageFit());
  EXPECT_FALSE(setting->IsHalftone());
  EXPECT_FALSE(setting->IsAutoSpeed());
}

TEST_F(DispSettingReload, EveryChangeInItsOrderThenSlotSeven) {
  // Every key is the opposite of its default, so each slot must fire. The spelling of the two
  // scrren keys is what the settings read and has to stay.
  WriteEnvironment(
      "cameratoolbar=0\nmenubarfullscrren=0\nmenubarnormalscrren=0\n"
      "cameraimagefit=0\ncameraimagehalftone=1\nrecplayautospeed=1\n");
  setting->Reload();
  // The tool bar comes first, then the two menu bar slots. Seven slots for three listeners make 21
  // entries.
  EXPECT_EQ(log, Expected({3, 1, 2, 4, 5, 6, 7}));
  EXPECT_TRUE(setting->IsCameraToolbarHidden());
  EXPECT_TRUE(setting->IsMenuBarHiddenNormal());
  EXPECT_TRUE(setting->IsMenuBarHiddenFullScreen());
  EXPECT_FALSE(setting->IsImageFit());
  EXPECT_TRUE(setting->IsHalftone());
  EXPECT_TRUE(setting->IsAutoSpeed());
}

TEST_F(DispSettingReload, OnlyWhatChangedIsTold) {
  WriteEnvironment("cameraimagehalftone=1\n");
  setting->Reload();
  EXPECT_EQ(log, Expected({5, 7}));
  log.clear();
  setting->Reload();
  EXPECT_EQ(log, Expected({7})) << "nothing changed";
  log.clear();
  // The numbers differ from the last file but the flags do not: 2 still shows the tool bar and
  // still leaves the speed off. Changes are judged by the flags.
  WriteEnvironment("cameraimagehalftone=1\ncameratoolbar=2\nrecplayautospeed=2\n");
  setting->Reload();
  EXPECT_EQ(log, Expected({7})) << "only 0 hides the tool bar, only 1 turns on the speed";
}

TEST_F(DispSettingReload, AListenerRemovedWhileToldHearsNoMore) {
  // The first listener in set order removes the last one when told of the tool bar.
  struct CRemover : CLoggingListener {
    CRemover(Log& log, CDispSetting* s, CDispSetting::IDispSettingNotifyListener* victim)
        : CLoggingListener(9, log), setting(s), victim(victim) {}
    // Runs again for slot 7, when the victim is already gone, so removing an unknown listener must
    // do no harm.
    void Note(int slot) override {
      CLoggingListener::Note(slot);
      setting->RemoveListener(victim);
    }
    CDispSetting* setting;
    CDispSetting::IDispSettingNotifyListener* victim;
  };
  // Leaves only the two local listeners in play. TearDown then removes these a second time.
  for (auto& l : listeners) setting->RemoveListener(l.get());
  log.clear();
  CLoggingListener other(1, log);
  CRemover remover(log, setting, &other);
  setting->AddListener(&remover);
  setting->AddListener(&other);
  WriteEnvironment("cameratoolbar=0\n");
  setting->Reload();
  // The other listener was already taken out by the remover; this one has to go before it leaves
  // scope.
  setting->RemoveListener(&remover);
  using Listener = CDispSetting::IDispSettingNotifyListener;
  // The two are separate objects, for which std::less gives a defined order where a plain < does
  // not. The casts compare the pointers as the listener type they were registered under.
  const bool removerFirst =
      std::less<Listener*>()(static_cast<Listener*>(&remover), static_cast<Listener*>(&other));
  // If the remover comes first, the other hears nothing at all; otherwise it hears slot 3 before
  // its removal, but never slot 7.
  EXPECT_EQ(log, removerFirst ? Log({{9, 3}, {9, 7}}) : Log({{1, 3}, {9, 3}, {9, 7}}));
}

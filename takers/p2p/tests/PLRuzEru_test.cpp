// The loader of the bridge: loading by absolute path, binding, the waits, the fault guard and
// the rule that only the last loader of the process ends the bridge.
#include "P2PTree.h"
#include "p2p/pcam.h"
#include "ruzeru/PLRuzEru.h"
#include "ruzeru/RozuziStreamingThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

using p2p_test::Kit;
using Clock = std::chrono::steady_clock;

// A loader that keeps its reports.
class CRecordingLoader : public CPLRuzEru {
 public:
  void OutputDebug(const char* text) override {
    std::lock_guard lock(m_lock);
    m_lines.emplace_back(text);
  }
  bool Reported(const std::string& text) {
    std::lock_guard lock(m_lock);
    for (const auto& line : m_lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::string All() {
    std::lock_guard lock(m_lock);
    std::string all;
    for (const auto& line : m_lines) all += line;
    return all;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

std::string PathNow() {
  const char* path = std::getenv("PATH");
  return path ? path : "<unset>";
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Kit().Reset();
    path_ = PathNow();
  }
  void TearDown() override { EXPECT_EQ(PathNow(), path_) << "the loader changed PATH"; }

  // Loads, starts the bridge and marks the loader initialised, as the first streaming thread does.
  void Start(CPLRuzEru& loader) {
    ASSERT_EQ(loader.Initialize(tree_.FolderWithSeparator().c_str()), 1);
    ASSERT_EQ(loader.m_lpfnInitialize(), 1);
    loader.MarkInitialized();
  }

  p2p_test::CP2PTree tree_;
  std::string path_;
};

TEST_F(LoaderTest, LoadsTheBridgeBesideTheTakerAndBindsEveryEntryPoint) {
  CRecordingLoader loader;
  ASSERT_EQ(loader.Initialize(tree_.FolderWithSeparator().c_str()), 1) << loader.All();
  EXPECT_EQ(loader.loaded, 1);
  EXPECT_EQ(loader.searchPrefix, tree_.FolderWithSeparator() + L"VodavoDORi;");
  EXPECT_NE(loader.m_lpfnYUV420toRGB24, nullptr);
  EXPECT_NE(loader.m_lpfnGetConnectionState, nullptr);
  EXPECT_EQ(loader.GetDllName(), L"RuzEruBridge.dll");
  // A second Initialize loads again; nothing is put in front of anything.
  ASSERT_EQ(loader.Initialize(tree_.FolderWithSeparator().c_str()), 1);
  EXPECT_EQ(loader.Terminate(), 0);  // never initialised: no disconnection either
  EXPECT_EQ(Kit().CallCount("apiDisconnect", -1), 0);
  loader.unloadDll();
  EXPECT_TRUE(loader.Reported("CPLRuzEru::unloadDll() - Done\n"));
  EXPECT_EQ(loader.m_lpfnInitialize, nullptr);
  EXPECT_EQ(loader.loaded, 0);
}

TEST_F(LoaderTest, BridgeWithoutTheRgbExportFailsTheLoad) {
  p2p_test::CP2PTree tree({"testmodules/RuzEruBridgeNoRgb.so", true, false});
  CRecordingLoader loader;
  EXPECT_EQ(loader.Initialize(tree.FolderWithSeparator().c_str()), 0);
  EXPECT_TRUE(loader.Reported("\"pcam_YUV420toRGB24\") 0000007f\n")) << loader.All();
  EXPECT_TRUE(loader.Reported("Error: failed to GetProcAddress(")) << loader.All();
  EXPECT_NE(loader.m_lpfnH264toYUV420, nullptr);  // bound before it stay
  EXPECT_EQ(loader.m_lpfnYUV420toRGB24, nullptr);
}

TEST(LoaderAlone, NoKitFailsTheLoad) {
  // In a child of its own: there the kit is not loaded yet, so the bridge must find it in its
  // VodavoDORi folder, which is empty.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  p2p_test::CP2PTree tree({"KestraLib/RuzEruBridge.so", false, false});
  EXPECT_EXIT(
      {
        CRecordingLoader loader;
        const int loaded = loader.Initialize(tree.FolderWithSeparator().c_str());
        const bool reported = loader.Reported("Error: failed to load library[RuzEruBridge.dll] 0000007e\n");
        if (loaded != 0 || !reported) std::fprintf(stderr, "%s", loader.All().c_str());
        std::exit(loaded == 0 && reported ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LoaderTest, DisconnectWaitsItsTimeAndOnlyWithAConnection) {
  CRecordingLoader loader;
  loader.waitAfterDisConnectMs = 5000;  // a sleep told from none with room for a loaded machine
  loader.waitAfterTerminateMs = 200;
  Start(loader);
  auto start = Clock::now();
  loader.DisConnectCam();  // nothing connected: no call, no sleep
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(Kit().CallCount("apiDisconnect", -1), 0);
  loader.waitAfterDisConnectMs = 300;

  ASSERT_EQ(loader.ConnectCam(3, "UID-W", "pw"), 1);
  EXPECT_EQ(loader.connectedIndex, 3);
  EXPECT_TRUE(loader.Reported("CPLRuzEru::ConnectCam() Done[3]\n"));
  start = Clock::now();
  loader.DisConnectCam();
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(loader.connectedIndex, -1);
  EXPECT_EQ(Kit().CallCount("apiDisconnect", -1), 8);
  EXPECT_TRUE(loader.Reported("CPLRuzEru::DisConnectCam() - [3] Waiting for 300 ms\n"));

  start = Clock::now();
  EXPECT_EQ(loader.Terminate(), 1);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(loader.Reported("CPLRuzEru::Terminate() - Waiting for 200 ms\n"));
  EXPECT_EQ(loader.initialized, 0);
}

TEST_F(LoaderTest, RefusedConnectionIsReportedWithTheUidOnly) {
  CRecordingLoader loader;
  Start(loader);
  Kit().SetConnectResult(-6);
  EXPECT_EQ(loader.ConnectCam(2, "UID-F", "hidden-pw"), 0);
  EXPECT_TRUE(loader.Reported("Error: m_lpfnConnectCam(2,UID-F) FAILED.\n")) << loader.All();
  EXPECT_EQ(loader.All().find("hidden-pw"), std::string::npos);
  loader.waitAfterTerminateMs = 0;
}

TEST_F(LoaderTest, FaultInTheKitsDisconnectIsReportedAndTheProcessGoesOn) {
  CRecordingLoader loader;
  loader.waitAfterDisConnectMs = 0;
  loader.waitAfterTerminateMs = 0;
  Start(loader);
  ASSERT_EQ(loader.ConnectCam(5, "UID-X", "pw"), 1);
  Kit().SetFault("apiDisconnect");
  loader.DisConnectCam();
  EXPECT_TRUE(loader.Reported("Error: CPLRuzEru::DisConnectCam(5) caught exception b 0.\n")) << loader.All();
  EXPECT_EQ(loader.connectedIndex, 5);  // kept, no sleep
  EXPECT_FALSE(loader.Reported("CPLRuzEru::DisConnectCam() - Done"));
  // Faults outside a guard are not taken: a second fault would end the process as before.
  EXPECT_EQ(loader.Terminate(), 1);
}

TEST_F(LoaderTest, OnlyTheLastLoaderEndsTheBridge) {
  auto first = std::make_unique<CRecordingLoader>();
  auto second = std::make_unique<CRecordingLoader>();
  for (auto* loader : {first.get(), second.get()}) {
    loader->waitAfterDisConnectMs = 0;
    loader->waitAfterTerminateMs = 0;
    Start(*loader);
  }
  ASSERT_EQ(first->ConnectCam(0, "UID-1", "pw"), 1);
  ASSERT_EQ(second->ConnectCam(1, "UID-2", "pw"), 1);
  ASSERT_TRUE(Kit().WaitForCalls("apiStartVideo", 8, 1, 5000));
  first.reset();
  EXPECT_EQ(Kit().CallCount("apiReleaseObj", -1), 0);
  EXPECT_EQ(Kit().CallCount("apiDisconnect", -1), 8);
  ASSERT_TRUE(Kit().Drain(5000));
  EXPECT_EQ(second->m_lpfnGetConnectionState(1), p2p::kConnected);
  second.reset();
  EXPECT_EQ(Kit().CallCount("apiReleaseObj", -1), 16);
}

TEST(TakerOptions, UnsignedNumbersTakeTheirBaseFromThePrefix) {
  struct Case {
    const char* text;
    bool read;
    unsigned long value;
  };
  const Case cases[] = {{"16", true, 16}, {"0x10", true, 16}, {"010", true, 8}, {"0", true, 0},
                        {"", false, 0},   {"abc", false, 0},  {"5000ms", true, 5000}};
  for (const Case& c : cases) {
    unsigned long value = 12345;
    EXPECT_EQ(ruzeru::ParseUnsignedOption(c.text, value), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

}  // namespace

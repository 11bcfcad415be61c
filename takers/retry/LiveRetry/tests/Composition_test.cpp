// LiveRetry composed by the camera factory from a camera-model file, over the scripted test
// taker: the parts are created and wired by function code as the live host does.
#include "KestraLib/CameraFactory.h"
#include "KestraLib/RetryConfig.h"
#include "platform/text.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using Code = IBinaryTakerLive::enFuncCode;
using KestraTest::Call;
using KestraTest::Stream;

// The build supplies the path of the model file as UTF-8, while the path configuration is given
// wide text.
const std::wstring kModels = platform::Utf8ToWide(KESTRA_RETRY_MODELS);

// The tests vary the model and the two media; everything else keeps its default.
CCameraConfigSet Camera(const std::wstring& model, const CMotionConfig& motion, const CAudioConfig& audio) {
  return CCameraConfigSet(CModelConfig(model), CKeyValueList(), motion, CImageConfig(), audio, CKeyValueList(),
                          CAudioOutConfig(), CEventMotionConfig(), CKeyValueList());
}

TEST(LiveRetryComposition, RtspModelComposesRetryOverTheRtspTaker) {
  const auto factory = CCameraFactory::Create(CPathConfig(KestraTest::KestraLibFolder(), kModels),
                                              Camera(L"retry_rtsp", CMotionConfig(L"H264", L"RTP"), CAudioConfig(L"G711", L"RTP")));
  // A part comes after the parts it depends on, so the retrying taker is last.
  const auto parts = factory->GetLiveTakerComposition().GetParts();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, L"LiveRtpMulticast");
  EXPECT_EQ(parts[1].name, L"LiveRetry");
  EXPECT_EQ(parts[1].depends, (IBinaryTakerLive::FuncCodeSet{Code::Motion, Code::MotionAudio}));
}

TEST(LiveRetryComposition, TestModelRetriesTheScriptedTaker) {
  // Two hosts are needed because the retrying taker and the scripted one are loaded from different
  // folders.
  KestraTest::CTestHost host;  // LiveRetry from the core-library folder
  KestraTest::CTestHost tests{KestraTest::TestModuleFolder()};
  const auto factory = CCameraFactory::Create(CPathConfig(KestraTest::TestModuleFolder(), kModels),
                                              Camera(L"retry_testcam", CMotionConfig(L"Test", L"RTP"), CAudioConfig(L"Test", L"File")));
  const auto& composition = factory->GetLiveTakerComposition();
  const CNetworkConfig network(L"127.0.0.1", 554, L"", L"", 15000, 25000, 262144, 20, 30, 30, 30);
  const CRetryConfig retry(CRetryConfig::RetryMode_Unlimited, 0, 0);
  // Owns the takers; the map and the dependency tables below hold plain pointers to them, so they
  // must not be used after it is gone.
  std::vector<KestraTest::PluginPtr<IBinaryTakerLive>> takers;
  std::map<Code, IBinaryTakerLive*> served;
  IBinaryTakerLive* retrying = nullptr;
  for (const auto& part : composition.GetParts()) {
    const bool ours = part.name == L"LiveRetry";
    takers.push_back(ours ? host.Create<IBinaryTakerLive>(part.name) : tests.Create<IBinaryTakerLive>(part.name));
    IBinaryTakerLive::DependMap depends;
    // at throws when no earlier part serves the code, so a wrong order of parts fails here and
    // does not pass on a null pointer.
    for (Code code : part.depends) depends[code] = served.at(code);
    takers.back()->Initialize(part.parameters, part.exports, depends, nullptr, network, composition.GetMotionConfig(),
                              composition.GetImageConfig(), composition.GetAudioConfig(), retry);
    // Entered after Initialize, so a part cannot be handed to itself. If a later part exports the
    // same code, it takes over the entry.
    for (Code code : part.exports) served[code] = takers.back().get();
    if (ours) retrying = takers.back().get();
  }
  ASSERT_NE(retrying, nullptr);
  std::unique_ptr<IThread> thread;
  retrying->StartMotionThread(thread, host.MotionCallback());
  // Three EnterWork events show that the stream was brought up again twice after the first time.
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::EnterWork, 3, 10s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  // The retries stay hidden from the outer events: the client sees one start and one stop for the
  // whole run.
  EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::ThreadStart), 1u);
  EXPECT_EQ(host.Journal().Count(Stream::Motion, Call::ThreadStop), 1u);
  thread.reset();
}

}  // namespace

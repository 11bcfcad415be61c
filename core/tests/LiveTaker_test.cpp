/*
 * Checks the interface of a live taker through a minimal implementation that records what it is
 * given. A call to the nine-argument Initialize enters the interface's own body, which drops the
 * retry configuration and calls the eight-argument override, where the arguments are stored for
 * comparison. Other tests cover the shared set of function codes, the default body for dependent
 * configurations, and the exceptions, whose clones must keep their exact type, message and line.
 */
#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/RetryConfig.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace KestraLib;
using Code = IBinaryTakerLive::enFuncCode;

TEST(FuncCodes, AreTheEightCodesInOneSetBuiltOnceAlsoUnderConcurrentFirstCalls) {
  // Each thread writes to its own slot, so no lock is needed, and joining the threads makes the
  // results visible to the checks.
  std::vector<const std::set<Code>*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing it while the threads run.
  // Equal addresses in the slots show that the first calls, possibly simultaneous, shared one set.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &GetAllFuncCodes(); });
  for (std::thread& t : threads) t.join();
  for (const auto* set : seen) EXPECT_EQ(set, &GetAllFuncCodes());
  const std::set<Code>& codes = GetAllFuncCodes();
  // Eight distinct integer codes with 1 as the smallest and 8 as the largest can only be 1 to 8
  // without a gap.
  ASSERT_EQ(codes.size(), 8u);
  EXPECT_EQ(int(*codes.begin()), 1);
  EXPECT_EQ(int(*codes.rbegin()), 8);
  EXPECT_EQ(int(Code::MotionAudio), 3);
  EXPECT_EQ(int(Code::MotionAudioRetry), 6);
  EXPECT_EQ(int(Code::Image), 7);
}

// A taker that overrides only what it must, to reach the interface's own bodies.
class CMinimalTaker final : public IBinaryTakerLive {
 public:
  using IBinaryTakerLive::Initialize;
  // Overriding this overload hides the inherited ones of the same name, which the using
  // declaration above brings back into the class.
  void Initialize(const ParameterMap& parameters, const FuncCodeSet& serve, const DependMap&,
                  const void*, const CNetworkConfig& network, const CMotionConfig& motion,
                  const CImageConfig&, const CAudioConfig&) override {
    ++initializations;
    lastParameters = parameters;
    lastServe = serve;
    lastServer = network.GetServer();
    lastMotionFormat = motion.GetFormat();
  }
  void StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>&, IMotionThreadCallback*, bool,
                              IAudioThreadCallback*, bool) override {}
  void StartMotionThread(std::unique_ptr<IThread>&, IMotionThreadCallback*) override {}
  void StartAudioThread(std::unique_ptr<IThread>&, IAudioThreadCallback*) override {}
  std::unique_ptr<IBinaryBlock> TakeImage() override {
    // The line given here is what the exception test looks for, in the tag (Biai-187) and in the
    // clone's line.
    throw CException_NonSupportFunc("$Rev: 1 $", "./BinaryTakerLive.cpp", 187);
  }
  bool Check() override { return true; }

  int initializations = 0;
  ParameterMap lastParameters;
  FuncCodeSet lastServe;
  std::wstring lastServer;
  std::wstring lastMotionFormat;
};

TEST(BinaryTakerLive, NineArgumentInitializeDropsTheRetryConfigurationAndCallsTheEightArgumentOne) {
  CMinimalTaker taker;
  // Calling through the interface is how client code reaches the nine-argument overload, which
  // this taker does not override.
  IBinaryTakerLive& live = taker;
  live.Initialize({{L"a", L"b"}}, {Code::Motion}, {}, nullptr, CNetworkConfig(L"cam", 80, L"u", L"p"),
                  CMotionConfig(L"H264", L"Rtp"), CImageConfig(), CAudioConfig(), CRetryConfig(CRetryConfig::RetryMode_Unlimited, 3, 5));
  EXPECT_EQ(taker.initializations, 1);
  EXPECT_EQ(taker.lastParameters, (ParameterMap{{L"a", L"b"}}));
  EXPECT_EQ(taker.lastServe, IBinaryTakerLive::FuncCodeSet{Code::Motion});
  EXPECT_EQ(taker.lastServer, L"cam");
  EXPECT_EQ(taker.lastMotionFormat, L"H264");
}

TEST(BinaryTakerLive, DefaultDependConfigDestroysWhatTheOutPointerHeldAndLeavesItNull) {
  CMinimalTaker taker;
  // Starts non-null on purpose: a body that did nothing would leave the old object in place and
  // fail the check.
  auto config = std::make_unique<CTakerConfigSet>();
  taker.GetDependConfig(config, Code::Image, nullptr, nullptr, nullptr, CTakerConfigSet());
  EXPECT_EQ(config, nullptr);
}

TEST(BinaryTakerLive, NonSupportFuncIsALogicErrorWithoutMessage) {
  CMinimalTaker taker;
  try {
    taker.TakeImage();
    FAIL() << "no exception";
  } catch (const CException_LogicError& e) {
    EXPECT_NE(dynamic_cast<const IBinaryTakerLive::CException_NonSupportFunc*>(&e), nullptr);
    EXPECT_STREQ(e.GetWideMessage(), L"Unknown Exception(Biai-187)");
    EXPECT_STREQ(e.what(), "Unknown Exception");
    // The clone is held through the base class, so the casts below succeed only if Clone creates
    // the derived type and does not slice it to the base.
    const std::unique_ptr<CException> clone = e.Clone();
    EXPECT_NE(dynamic_cast<const IBinaryTakerLive::CException_NonSupportFunc*>(clone.get()), nullptr);
    EXPECT_STREQ(clone->GetWideMessage(), e.GetWideMessage());
    EXPECT_EQ(clone->GetLine(), 187);
  }
  const IBinaryTakerLive::CException_CannotAccessDependFunc depend("$Rev: 1 $", "./BinaryTakerLive.cpp", 200);
  const std::unique_ptr<CException> clone = depend.Clone();
  EXPECT_NE(dynamic_cast<const IBinaryTakerLive::CException_CannotAccessDependFunc*>(clone.get()), nullptr);
  EXPECT_STREQ(clone->GetWideMessage(), L"Unknown Exception(Biai-200)");
}

}  // namespace

// LiveRtpPanasonicH264.so and, with KESTRA_COMMANDED_OLDER_BUILD, LiveRtpPanasonic.so: the
// HTTP-commanded RTP takers.
#include "KestraLib/PluginExports.h"
#include "commanded/CommandedTaker.h"
#include "commanded/CommandedThread.h"

namespace {

// Template argument of CCommandedTakerLive: it supplies the thread class, the layout flag and the
// factory, all fixed at compile time, so one binary holds one build.
struct CPanasonicLine {
  using Thread = panasonic::CRtspMulticastThread;
  static constexpr bool kSingleThreadLayout = true;
#ifdef KESTRA_COMMANDED_OLDER_BUILD
  static constexpr panasonic::Build kBuild = panasonic::Build::Older;
#else
  static constexpr panasonic::Build kBuild = panasonic::Build::H264;
#endif
  // The caller owns the returned thread; both callbacks go in as plain pointers, which the
  // unique_ptr does not own.
  static std::unique_ptr<Thread> Make(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                                      KestraLib::IMotionThreadCallback* motionCallback,
                                      const KestraLib::CAudioConfig& audio,
                                      KestraLib::IAudioThreadCallback* audioCallback) {
    // Both builds use the same thread class, so kBuild is what tells it which one it runs as.
    return std::make_unique<Thread>(network, motion, motionCallback, audio, audioCallback, kBuild);
  }
};

using CBinaryTakerLive = commanded::CCommandedTakerLive<CPanasonicLine>;

}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBinaryTakerLive)

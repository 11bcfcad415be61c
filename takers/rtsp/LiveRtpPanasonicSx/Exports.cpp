// LiveRtpPanasonicSx.so: the Sx commanded RTP taker.
#include "KestraLib/PluginExports.h"
#include "commanded/CommandedTaker.h"
#include "commanded/SxThread.h"

namespace {

// Gives CCommandedTakerLive the same kind of members as the Panasonic line, but with no build
// constant, since this thread's constructor is not passed one.
struct CSxLine {
  using Thread = panasonicsx::CRtspMulticastThread;
  static constexpr bool kSingleThreadLayout = false;  // "SplitAudioVideo" is read and changes nothing
  static std::unique_ptr<Thread> Make(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                                      KestraLib::IMotionThreadCallback* motionCallback,
                                      const KestraLib::CAudioConfig& audio,
                                      KestraLib::IAudioThreadCallback* audioCallback) {
    // Argument order must match the thread's constructor: network, then motion settings with their
    // callback, then audio settings with theirs.
    return std::make_unique<Thread>(network, motion, motionCallback, audio, audioCallback);
  }
};

using CBinaryTakerLive = commanded::CCommandedTakerLive<CSxLine>;

}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBinaryTakerLive)

// LiveRtpMulticastGen2.so: the second-generation RTSP/RTP live taker. The taker object is the
// first generation's; this module's copy of the RTSP core builds second-generation streams.
#include "KestraLib/PluginExports.h"
#include "rtsp/RtspMotionAudioThread.h"
#include "rtsptaker/BinaryTakerLive.h"

namespace {
[[maybe_unused]] const bool kSecondGeneration = (ModuleRtspSecondGeneration = true);
}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBinaryTakerLive)

// LiveRtpPanasonicBB.so: the RTSP/RTP live taker of the Panasonic BB cameras (its user agent, KeepSequenceHeader).
#include "KestraLib/PluginExports.h"
#include "rtsptaker/BinaryTakerLive.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBinaryTakerLive)

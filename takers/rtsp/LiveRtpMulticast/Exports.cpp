// LiveRtpMulticast.so: the RTSP/RTP live taker (unicast and multicast).
#include "KestraLib/PluginExports.h"
#include "rtsptaker/BinaryTakerLive.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBinaryTakerLive)

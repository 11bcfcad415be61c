// LiveRtpMulticastSx.so: the RTSP/RTP live taker of the Sx cameras (picture size from "Reso=").
#include "KestraLib/PluginExports.h"
#include "rtsptaker/BinaryTakerLive.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBinaryTakerLive)

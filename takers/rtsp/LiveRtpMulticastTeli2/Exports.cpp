// LiveRtpMulticastTeli2.so: the RTSP/RTP live taker of the Teli cameras (picture size asked over HTTP).
#include "KestraLib/PluginExports.h"
#include "rtsptaker/BinaryTakerLive.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBinaryTakerLive)

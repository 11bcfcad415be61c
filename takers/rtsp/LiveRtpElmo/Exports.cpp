// LiveRtpElmo.so: the RTSP/RTP live taker of the Elmo cameras (own path keys and TEARDOWN).
#include "KestraLib/PluginExports.h"
#include "rtsptaker/BinaryTakerLive.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBinaryTakerLive)

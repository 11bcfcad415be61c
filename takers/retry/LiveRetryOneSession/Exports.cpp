// LiveRetryOneSession.so: the one-session retrying live taker.
#include "BinaryTakerLive.h"
#include "KestraLib/PluginExports.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, LiveRetryOneSession::CBinaryTakerLive)

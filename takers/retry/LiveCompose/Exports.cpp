// LiveCompose.so: the composite motion and audio taker.
#include "BinaryTakerLive.h"
#include "KestraLib/PluginExports.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, LiveCompose::CBinaryTakerLive)

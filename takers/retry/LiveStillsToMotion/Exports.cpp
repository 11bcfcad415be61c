// LiveStillsToMotion.so: motion made from the still images of another part.
#include "BinaryTakerLive.h"
#include "KestraLib/PluginExports.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, LiveStillsToMotion::CBinaryTakerLive)

// LiveHttpMjpegTorvik.so: the motion-JPEG live taker of the Torvik line, also through the
// camera agent.
#include "KestraLib/PluginExports.h"
#include "mjpegtaker/BinaryTakerLive.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBinaryTakerLive)

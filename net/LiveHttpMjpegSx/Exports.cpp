// LiveHttpMjpegSx.so: the motion-JPEG live taker of cameras that want a session cookie.
#include "KestraLib/PluginExports.h"
#include "mjpegtaker/BinaryTakerLive.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBinaryTakerLive)

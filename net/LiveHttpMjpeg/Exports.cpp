// LiveHttpMjpeg.so: the motion-JPEG live taker over plain HTTP.
#include "KestraLib/PluginExports.h"
#include "mjpegtaker/BinaryTakerLive.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBinaryTakerLive)

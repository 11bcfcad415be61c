// LiveHttpMjpegTeli2.so: the picture-unit stream taker of Teli cameras.
#include "KestraLib/PluginExports.h"
#include "mjpegtaker/BinaryTakerLive.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBinaryTakerLive)

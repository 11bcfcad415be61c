// LiveHttpAudioTeli2.so: the audio-unit stream taker of Teli cameras.
#include "KestraLib/PluginExports.h"
#include "teliaudioin/BinaryTakerLive.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBinaryTakerLive)

// Entry points of SoundG711.so: the audio wavelizer and the audio out-wavelizer pairs.
#include "AudioOutWavelizer.h"
#include "AudioWavelizer.h"
#include "KestraLib/PluginExports.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(AudioOutWavelizer, MyCamera::CAudioOutWavelizer)
KESTRA_DEFINE_PLUGIN_EXPORTS(AudioWavelizer, MyCamera::CAudioWavelizer)

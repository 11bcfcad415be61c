// Entry points of SoundG711Stereo.so: the audio wavelizer pair.
#include "AudioWavelizer.h"
#include "KestraLib/PluginExports.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(AudioWavelizer, MyCamera::CAudioWavelizer)

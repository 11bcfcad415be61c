// The wave formats of the MIME-style audio format names that camera-model files give.
#pragma once

#include "platform/wave.h"

#include <string>

namespace MyCamera {

// Fills format for a known name (compared exactly): mu-law for "audio/basic" and
// "audio/PCMU", the ADPCM code sizes for the "kadpcm" and "g726" names (tag 2, the code size
// as bits per sample: the coded stream, not the PCM it decodes to), 16-bit PCM for
// "audio/x-8000x16pcm", "audio/wave" and "audio/x-16000x16pcm"; one channel, no extra bytes.
// An unknown name leaves the structure all zero and answers false.
bool WaveFormatFromMime(const std::wstring& name, platform::WAVEFORMATEX* format);

}  // namespace MyCamera

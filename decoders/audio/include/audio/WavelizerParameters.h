// Reading the parameters that camera-model files give the wavelizers. Integers there are C
// integers: decimal, hexadecimal after "0x", octal after a leading 0.
#pragma once

#include "KestraLib/Plugin.h"
#include "platform/wave.h"

#include <cstdint>
#include <string>

namespace MyCamera {

// The value of text read the way the C library reads an integer of base 0 into a 32-bit
// long: leading white space, an optional sign, then "0x"/"0X" and hexadecimal digits, a 0
// and octal digits, or decimal digits, up to the first character that does not belong.
// Text without digits gives 0; values beyond 32 bits give the nearest 32-bit limit.
// Locale-independent.
std::int32_t ParseCInteger(const std::wstring& text);

// The parameter's value, or null when the key is absent.
const std::wstring* FindParameter(const KestraLib::ParameterMap& parameters, const std::wstring& key);

// Sets each field of format whose key is present ("WaveFormatTag", "WaveChannels",
// "WaveSamplesPerSec", "WaveBitsPerSample", "WaveBlockAlign", "WaveAvgBytesPerSec",
// "WaveSize") from its C integer; 16-bit fields keep the low 16 bits. Absent keys leave
// their field as it is.
void ReadWaveFormatKeys(const KestraLib::ParameterMap& parameters, platform::WAVEFORMATEX& format);

}  // namespace MyCamera

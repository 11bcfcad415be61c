// The MPEG-4 decoder's failure messages and their throw sites. Codec results are the status
// codes of the visualizers' codec layers (visualizer/CodecStatus.h), mapped from libavcodec by
// their table.
#pragma once

#include "visualizer/CodecStatus.h"

#include <string>

namespace MyCamera {

// Source and revision of the decoder's exceptions.
inline constexpr char kDecoderMpeg4Source[] = "DecoderMpeg4";
inline constexpr char kDecoderMpeg4Revision[] = "$Rev: 1365 $";

// An exception inside the codec's decoding counts as this code.
inline constexpr int kMpeg4CodecException = -999;

// The two codec calls whose failures are reported.
enum class Mpeg4Call { kInit, kGetFrame };

// "Init fail UMC_ERR_..." / "GetFrame fail UMC_ERR_..." for the named codes (null pointer,
// not enough data, not initialised, initialisation failure), else "... fail [<code>].".
std::wstring Mpeg4StatusMessage(Mpeg4Call call, int status);
int Mpeg4StatusLine(Mpeg4Call call, int status);
// Throws KestraLib::CException_UserDataError with the message and line of the status.
[[noreturn]] void ThrowMpeg4Status(Mpeg4Call call, int status);

}  // namespace MyCamera

// Status codes of the H.264 codec layer, the one table that maps libavcodec results onto them,
// and the decoder's failure messages with their throw sites.
#pragma once

#include <string>

namespace MyCamera {

// The two builds of the H.264 decoder: DecodeH264 (generic: each frame begins with its picture
// NAL unit) and DecodeH264Sx (AUD-delimited camera access units, deinterlacing stage).
enum class H264Build { kGeneric, kSx };

// Codec status codes; the messages name them as the UMC_ERR_* texts.
enum H264Status : int {
  kH264Ok = 0,
  kH264ErrNullPtr = -995,         // "UMC_ERR_NULL_PTR"
  kH264ErrNotEnoughData = -996,   // "UMC_ERR_NOT_ENOUGH_DATA": no picture came out of the input
  kH264ErrNotInitialized = -998,  // "UMC_ERR_NOT_INITIALIZED"
  kH264ErrInit = -899,            // "UMC_ERR_INIT"
  kH264ErrSync = -897,            // "UMC_ERR_SYNC": the input could not be parsed as H.264
};

// Maps a libavcodec / libavutil result (0 or a negative AVERROR) onto a status code. Results
// without an entry of their own (memory exhaustion, unsupported features) keep their AVERROR
// value, which the messages show in decimal.
int StatusFromAvResult(int result);

// Where a failure was met: initialising on the first key frame, or decoding a frame.
enum class H264Phase { kInit, kDecode };

// Source and revision of the decoder's exceptions.
inline constexpr char kDecoderH264Source[] = "DecoderH264";
inline constexpr char kDecoderH264Revision[] = "$Rev: 286 $";

// "GetFrame fail UMC_ERR_..." for the named codes, else "GetFrame fail [<code>]."
std::wstring H264StatusMessage(int status);
// The line of the throw site of a status in a build and phase.
int H264StatusLine(H264Build build, H264Phase phase, int status);
// Throws KestraLib::CException_UserDataError with the message and line of the status.
[[noreturn]] void ThrowH264Status(H264Build build, H264Phase phase, int status);

}  // namespace MyCamera

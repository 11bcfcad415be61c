// Status codes of the H.264 codec layer, the one table that maps libavcodec results onto them,
// and the decoder's failure messages with their throw sites.
#pragma once

#include "visualizer/CodecStatus.h"

#include <string>

namespace MyCamera {

// The two builds of the H.264 decoder: DecodeH264 (generic: each frame begins with its picture
// NAL unit) and DecodeH264Sx (AUD-delimited camera access units, deinterlacing stage).
enum class H264Build { kGeneric, kSx };

// The codec status codes of the motion visualizers (visualizer/CodecStatus.h) under the
// H.264 decoder's names.
enum H264Status : int {
  kH264Ok = kCodecOk,
  kH264ErrNullPtr = kCodecErrNullPtr,
  kH264ErrNotEnoughData = kCodecErrNotEnoughData,
  kH264ErrNotInitialized = kCodecErrNotInitialized,
  kH264ErrInit = kCodecErrInit,
  kH264ErrSync = kCodecErrSync,
};

// The libavcodec result as a status code (the visualizers' one table).
inline int StatusFromAvResult(int result) { return CodecStatusFromAvResult(result); }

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

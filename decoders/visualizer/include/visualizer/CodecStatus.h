// Status codes of the libavcodec codec layers of the motion visualizers (H.264 and MPEG-4),
// and the one table that maps libavcodec results onto them. The messages name them as the
// UMC_ERR_* texts.
#pragma once

namespace MyCamera {

enum CodecStatus : int {
  kCodecOk = 0,
  kCodecErrNullPtr = -995,         // "UMC_ERR_NULL_PTR"
  kCodecErrNotEnoughData = -996,   // "UMC_ERR_NOT_ENOUGH_DATA": no picture came out of the input
  kCodecErrNotInitialized = -998,  // "UMC_ERR_NOT_INITIALIZED"
  kCodecErrInit = -899,            // "UMC_ERR_INIT"
  kCodecErrSync = -897,            // "UMC_ERR_SYNC": the input could not be parsed
};

// Maps a libavcodec / libavutil result (0 or a negative AVERROR) onto a status code. Results
// without an entry of their own (memory exhaustion, unsupported features) keep their AVERROR
// value, which the messages show in decimal.
int CodecStatusFromAvResult(int result);

}  // namespace MyCamera

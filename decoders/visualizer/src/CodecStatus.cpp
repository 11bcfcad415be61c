#include "visualizer/CodecStatus.h"

extern "C" {
#include <libavutil/error.h>
}

namespace MyCamera {

namespace {

// libavcodec results and the codec status they stand for.
struct AvResultEntry {
  int result;
  int status;
};
const AvResultEntry kAvResults[] = {
    {0, kCodecOk},
    // The input gave no picture (yet): the decoder wants more data.
    {AVERROR(EAGAIN), kCodecErrNotEnoughData},
    {AVERROR_EOF, kCodecErrNotEnoughData},
    // Units or headers it cannot parse: the decoder found nothing to synchronise on.
    {AVERROR_INVALIDDATA, kCodecErrSync},
    // A codec that is not open (or in a state that takes no input).
    {AVERROR(EINVAL), kCodecErrNotInitialized},
    // No decoder in the library, or one that refused to open.
    {AVERROR_DECODER_NOT_FOUND, kCodecErrInit},
    {AVERROR(ENOSYS), kCodecErrInit},
    {AVERROR_BUG, kCodecErrInit},
};

}  // namespace

int CodecStatusFromAvResult(int result) {
  for (const AvResultEntry& entry : kAvResults)
    if (entry.result == result) return entry.status;
  return result;
}

}  // namespace MyCamera

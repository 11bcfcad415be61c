/*
 * Turns H.264 access units into packed 4:2:0 planes, and such planes into 24-bit RGB, reporting
 * failures as negative libav error codes. DecoderOpen gives an opaque handle that DecoderDecode
 * works on and DecoderClose frees; the planes of a decoded picture lie in the decoder's frame or
 * in its own buffer, so they must be used before the next decode or the close. The RGB conversion
 * needs no handle, since its scaler belongs to the calling thread.
 */
#include "DecoderLibrary.h"

#include "imaging/PictureLimits.h"
#include "visualizer/AvDecoder.h"

#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace ruzeru {
namespace {

struct Decoder {
  MyCamera::CAvDecoder codec;
  std::vector<std::uint8_t> planes;  // Y, U, V packed
  std::vector<std::uint8_t> input;   // the access unit with the decoder's read-ahead padding
};

// One scaler per thread, kept for the last size (the kit's threads convert one frame at a time).
struct RgbScaler {
  SwsContext* context = nullptr;
  int width = 0, height = 0;
  // The scaler's vector code writes whole blocks past the end of a row: unless the width is a
  // multiple of 16 it writes here, with room for that, and the rows are copied out.
  std::vector<std::uint8_t> rows;
  ~RgbScaler() { sws_freeContext(context); }
};

}  // namespace

DecoderHandle DecoderOpen(int width, int height, int /*flags*/) {
  auto* decoder = new (std::nothrow) Decoder;
  if (decoder == nullptr) return nullptr;
  (void)width;
  (void)height;
  // The stream's own SPS decides the size; the hint is not passed on.
  if (!decoder->codec.Open(AV_CODEC_ID_H264)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

void DecoderClose(DecoderHandle decoder) { delete static_cast<Decoder*>(decoder); }

int DecoderDecode(DecoderHandle handle, const std::uint8_t* data, int size, PcamYuvPicture* out) {
  auto* decoder = static_cast<Decoder*>(handle);
  if (decoder == nullptr || data == nullptr || size <= 0 || out == nullptr) return AVERROR(EINVAL);
  *out = PcamYuvPicture{};
  // The copy gives the access unit room for the zeroed padding, which the caller's buffer need not
  // have. Decode is still told the size without it.
  decoder->input.assign(data, data + size);
  decoder->input.resize(static_cast<std::size_t>(size) + MyCamera::kAvInputPadding, 0);
  const int result = decoder->codec.Decode(decoder->input.data(), static_cast<std::size_t>(size));
  // No picture yet is not an error: the caller sees 0 with the width and height cleared above.
  if (result == AVERROR(EAGAIN)) return 0;
  if (result < 0) return result;
  const AVFrame& frame = decoder->codec.Picture();
  if (frame.format != AV_PIX_FMT_YUV420P && frame.format != AV_PIX_FMT_YUVJ420P) return AVERROR(ENOSYS);
  const int width = frame.width, height = frame.height;
  if (width <= 0 || height <= 0 || !imaging::IsAcceptedPictureSize(width, height))
    return AVERROR(EINVAL);
  // Rounded up so that an odd size keeps its last column and row: 5 x 3 luma has 3 x 2 chroma.
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  out->width = width;
  out->height = height;
  if (frame.linesize[0] == width && frame.linesize[1] == chromaWidth && frame.linesize[2] == chromaWidth) {
    // Rows already packed (a width that meets libavcodec's alignment): the frame's own planes.
    out->y = frame.data[0];
    out->u = frame.data[1];
    out->v = frame.data[2];
    return 0;
  }
  const std::size_t lumaSize = static_cast<std::size_t>(width) * height;
  const std::size_t chromaSize = static_cast<std::size_t>(chromaWidth) * chromaHeight;
  // Sized before the plane pointers are taken, because growing the vector can move it. A 6 x 4
  // picture needs 24 + 2 * 6 = 36 bytes, with U at 24 and V at 30.
  decoder->planes.resize(lumaSize + 2 * chromaSize);
  std::uint8_t* y = decoder->planes.data();
  std::uint8_t* u = y + lumaSize;
  std::uint8_t* v = u + chromaSize;
  // Copied row by row because linesize can be larger than the visible width; the signed offset
  // also suits a negative linesize.
  for (int row = 0; row < height; ++row)
    std::memcpy(y + static_cast<std::size_t>(row) * width, frame.data[0] + static_cast<std::ptrdiff_t>(row) * frame.linesize[0], width);
  for (int row = 0; row < chromaHeight; ++row) {
    std::memcpy(u + static_cast<std::size_t>(row) * chromaWidth, frame.data[1] + static_cast<std::ptrdiff_t>(row) * frame.linesize[1], chromaWidth);
    std::memcpy(v + static_cast<std::size_t>(row) * chromaWidth, frame.data[2] + static_cast<std::ptrdiff_t>(row) * frame.linesize[2], chromaWidth);
  }
  out->y = y;
  out->u = u;
  out->v = v;
  return 0;
}

int DecoderYuvToRgb24(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned char* out,
                      int width, int height) {
  if (y == nullptr || u == nullptr || v == nullptr || out == nullptr || !imaging::IsAcceptedPictureSize(width, height))
    return AVERROR(EINVAL);
  thread_local RgbScaler scaler;
  // A context is bound to its picture size, so a change of either dimension replaces it.
  if (scaler.context == nullptr || scaler.width != width || scaler.height != height) {
    sws_freeContext(scaler.context);
    scaler.context = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_RGB24,
                                    SWS_BICUBIC, nullptr, nullptr, nullptr);
    scaler.width = scaler.context ? width : 0;
    scaler.height = scaler.context ? height : 0;
    if (scaler.context == nullptr) return AVERROR(ENOMEM);
  }
  const int chromaWidth = (width + 1) / 2;
  const std::uint8_t* const source[4] = {y, u, v, nullptr};
  const int sourceStride[4] = {width, chromaWidth, chromaWidth, 0};
  const bool direct = width % 16 == 0;
  const int rowBytes = width * 3;
  // The row is rounded up to 64 bytes and gets 64 spare ones: width 100 has 300 bytes of pixels
  // and a stride of 320 + 64 = 384.
  const int stride = direct ? rowBytes : (rowBytes + 63) / 64 * 64 + 64;
  // One row more than the picture, so that writes past the end of the last row stay inside the
  // buffer.
  if (!direct) scaler.rows.resize(static_cast<std::size_t>(stride) * (height + 1));
  std::uint8_t* const destination[4] = {direct ? out : scaler.rows.data(), nullptr, nullptr, nullptr};
  const int destinationStride[4] = {stride, 0, 0, 0};
  const int done = sws_scale(scaler.context, source, sourceStride, 0, height, destination, destinationStride);
  if (done != height) return AVERROR(EINVAL);
  // Only the pixel bytes are copied, so out receives exactly width x height x 3 bytes without the
  // spare ones.
  if (!direct)
    for (int row = 0; row < height; ++row)
      std::memcpy(out + static_cast<std::size_t>(row) * rowBytes, scaler.rows.data() + static_cast<std::size_t>(row) * stride, rowBytes);
  return 0;
}

}  // namespace ruzeru

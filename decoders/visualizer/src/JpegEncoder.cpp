/*
 * Encodes a picture with fixed JPEG settings and wraps the bytes for delivery. PictureToJpegFrame
 * encodes into a vector, copies the result to a heap array and hands that to a block inside a
 * frame holder.
 */
#include "visualizer/JpegEncoder.h"

#include "imaging/JpegEncoder.h"

#include <cstring>
#include <limits>
#include <new>

namespace MyCamera {

namespace {

constexpr imaging::CJpegSettings kSettings{kJpegQuality, imaging::EChroma::k444};

}  // namespace

bool EncodeJpeg(const platform::CImage& image, std::vector<std::uint8_t>& jpeg) {
  return imaging::EncodeJpeg(imaging::RowsOf(image), kSettings, jpeg);
}

std::unique_ptr<KestraLib::CBinary> PictureToJpegFrame(const platform::CImage& image,
                                                       const KestraLib::CTimeStamp& time) {
  std::vector<std::uint8_t> jpeg;
  // The block's size is a 32-bit number, so a larger JPEG is turned down before the cast below
  // could cut its length.
  if (!EncodeJpeg(image, jpeg) || jpeg.size() >= std::numeric_limits<std::uint32_t>::max()) return nullptr;
  // One spare zero byte after the data, not counted in the block's size.
  auto* data = new (std::nothrow) std::uint8_t[jpeg.size() + 1]();
  if (data == nullptr) return nullptr;
  std::memcpy(data, jpeg.data(), jpeg.size());
  // Running out of memory for the block or its holder becomes a null answer; other exceptions pass
  // through.
  try {
    auto block = KestraLib::CBinaryBlockAlloc::Create(data, static_cast<std::uint32_t>(jpeg.size()), time);
    return KestraLib::CBinary::Create(std::move(block), time);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace MyCamera

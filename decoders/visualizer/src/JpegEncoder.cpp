#include "visualizer/JpegEncoder.h"

#include <turbojpeg.h>

#include <cstring>
#include <limits>
#include <new>

namespace MyCamera {

namespace {

// The encoder's own output buffer, freed with tjFree.
struct CTurboBuffer {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~CTurboBuffer() { tjFree(data); }
};

bool Compress(const platform::CImage& image, CTurboBuffer& out) {
  if (image.IsNull() || image.GetBPP() != 24) return false;
  tjhandle handle = tjInitCompress();
  if (handle == nullptr) return false;
  // The buffer starts at the lowest address: the bottom row of a bottom-up picture.
  const int flags = image.IsTopDown() ? 0 : TJFLAG_BOTTOMUP;
  const int rc = tjCompress2(handle, image.GetBuffer(), image.GetWidth(),
                             platform::CImage::RowBytes(image.GetWidth()), image.GetHeight(),
                             TJPF_BGR, &out.data, &out.size, TJSAMP_444, kJpegQuality, flags);
  tjDestroy(handle);
  return rc == 0 && out.data != nullptr && out.size > 0;
}

}  // namespace

bool EncodeJpeg(const platform::CImage& image, std::vector<std::uint8_t>& jpeg) {
  jpeg.clear();
  CTurboBuffer out;
  if (!Compress(image, out)) return false;
  jpeg.assign(out.data, out.data + out.size);
  return true;
}

std::unique_ptr<KestraLib::CBinary> PictureToJpegFrame(const platform::CImage& image,
                                                       const KestraLib::CTimeStamp& time) {
  CTurboBuffer out;
  if (!Compress(image, out) || out.size >= std::numeric_limits<std::uint32_t>::max()) return nullptr;
  // One spare zero byte after the data, not counted in the block's size.
  auto* data = new (std::nothrow) std::uint8_t[out.size + 1]();
  if (data == nullptr) return nullptr;
  std::memcpy(data, out.data, out.size);
  try {
    auto block = KestraLib::CBinaryBlockAlloc::Create(data, static_cast<std::uint32_t>(out.size), time);
    return KestraLib::CBinary::Create(std::move(block), time);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace MyCamera

// Fuzz target of CJpegDecoder: one input is one frame, decoded by both builds into their own
// picture and into a caller's image of the declared size. libjpeg's errors are expected; a
// crash, an out-of-bounds access or a hang is a failure. Frames whose header declares more
// than 4 megapixels are skipped: the decoder makes a picture of whatever size the header
// declares, and that is not what is fuzzed here.
#include "KestraLib/Exception.h"
#include "jpeg/JpegDecoder.h"

#include <turbojpeg.h>

#include <cstddef>
#include <cstdint>

namespace {

bool DeclaresSmallPicture(const std::uint8_t* data, std::size_t size, int& width, int& height) {
  tjhandle handle = tjInitDecompress();
  if (handle == nullptr) return false;
  int subsampling = 0, colorspace = 0;
  const bool ok = tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height,
                                      &subsampling, &colorspace) == 0;
  tjDestroy(handle);
  // Headers turbojpeg cannot read are still decoded (they fail early).
  if (!ok) width = height = 0;
  return std::int64_t(width) * height <= 4 * 1024 * 1024;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int width = 0, height = 0;
  if (!DeclaresSmallPicture(data, size, width, height)) return 0;
  for (MyCamera::JpegBuild build : {MyCamera::JpegBuild::kJpeg, MyCamera::JpegBuild::kRecorded}) {
    MyCamera::CJpegDecoder decoder(build);
    platform::CImage slot;
    if (width > 0 && height > 0) slot.Create(width, height, 24);
    for (platform::CImage* target : {static_cast<platform::CImage*>(nullptr), &slot}) {
      try {
        decoder.Decode(target, data, size);
      } catch (const KestraLib::CException&) {
      }
    }
  }
  return 0;
}

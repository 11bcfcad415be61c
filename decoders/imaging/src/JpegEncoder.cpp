#include "imaging/JpegEncoder.h"

#include <turbojpeg.h>

#include <cstring>
#include <limits>

namespace imaging {
namespace {

int Subsampling(EChroma chroma) { return chroma == EChroma::k420 ? TJSAMP_420 : TJSAMP_444; }

bool IsEncodable(const CBgrRows& rows) {
  return rows.bits != nullptr && rows.width > 0 && rows.height > 0 && rows.pitch >= rows.width * 3;
}

// One compressor a call: the handle is small next to the encoding, and callers encode on
// several threads at once.
class CCompressor {
 public:
  CCompressor() : m_handle(tjInitCompress()) {}
  CCompressor(const CCompressor&) = delete;
  CCompressor& operator=(const CCompressor&) = delete;
  ~CCompressor() {
    if (m_handle) tjDestroy(m_handle);
  }
  // With noRealloc, *out must hold JpegBufferSize bytes.
  bool Compress(const CBgrRows& rows, const CJpegSettings& settings, unsigned char** out,
                unsigned long* size, bool noRealloc) {
    if (!m_handle) return false;
    const int flags = (rows.bottomUp ? TJFLAG_BOTTOMUP : 0) | (noRealloc ? TJFLAG_NOREALLOC : 0);
    return tjCompress2(m_handle, rows.bits, rows.width, rows.pitch, rows.height, TJPF_BGR, out, size,
                       Subsampling(settings.chroma), settings.quality, flags) == 0 &&
           *out != nullptr && *size > 0;
  }

 private:
  tjhandle m_handle;
};

}  // namespace

CBgrRows RowsOf(const platform::CImage& image) {
  if (image.IsNull() || image.GetBPP() != 24) return {};
  return {image.GetBuffer(), image.GetWidth(), image.GetHeight(),
          platform::CImage::RowBytes(image.GetWidth()), !image.IsTopDown()};
}

std::uint32_t JpegBufferSize(int width, int height, EChroma chroma) {
  if (width <= 0 || height <= 0) return 0;
  const unsigned long size = tjBufSize(width, height, Subsampling(chroma));
  return size == static_cast<unsigned long>(-1) || size > std::numeric_limits<std::uint32_t>::max()
             ? 0
             : static_cast<std::uint32_t>(size);
}

std::uint32_t EncodeJpeg(const CBgrRows& rows, const CJpegSettings& settings, std::uint8_t* out,
                         std::uint32_t capacity) {
  if (!IsEncodable(rows) || out == nullptr || capacity == 0) return 0;
  const std::uint32_t worst = JpegBufferSize(rows.width, rows.height, settings.chroma);
  if (worst == 0) return 0;
  CCompressor compressor;
  if (capacity >= worst) {
    // Room for any JPEG of this picture: straight into the caller's buffer.
    unsigned char* destination = out;
    unsigned long size = capacity;
    if (!compressor.Compress(rows, settings, &destination, &size, true) || destination != out ||
        size > capacity)
      return 0;
    return static_cast<std::uint32_t>(size);
  }
  // The library writes up to the worst case without looking at a smaller buffer: encode
  // into this thread's scratch buffer of that size and copy what fits.
  thread_local std::vector<std::uint8_t> scratch;
  if (scratch.size() < worst) scratch.resize(worst);
  unsigned char* destination = scratch.data();
  unsigned long size = worst;
  if (!compressor.Compress(rows, settings, &destination, &size, true) || destination != scratch.data() ||
      size > capacity)
    return 0;
  std::memcpy(out, scratch.data(), size);
  return static_cast<std::uint32_t>(size);
}

bool EncodeJpeg(const CBgrRows& rows, const CJpegSettings& settings, std::vector<std::uint8_t>& jpeg) {
  jpeg.clear();
  if (!IsEncodable(rows)) return false;
  CCompressor compressor;
  unsigned char* encoded = nullptr;
  unsigned long size = 0;
  const bool ok = compressor.Compress(rows, settings, &encoded, &size, false);
  if (ok) jpeg.assign(encoded, encoded + size);
  tjFree(encoded);
  return ok;
}

}  // namespace imaging

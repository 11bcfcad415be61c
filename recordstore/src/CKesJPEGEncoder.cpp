#include "recordstore/CKesJPEGEncoder.h"

#include "imaging/JpegEncoder.h"

bool CKesJPEGEncoder::Encode(std::uint8_t* buffer, std::uint32_t& size,
                             const platform::CImage& picture) const {
  if (!buffer || size == 0 || picture.IsNull() || picture.GetWidth() <= 0 ||
      picture.GetHeight() <= 0)
    return false;
  // Full chroma: pictures with sharp coloured edges (overlays, test charts) keep their colour.
  constexpr imaging::CJpegSettings kSettings{kQuality, imaging::EChroma::k444};
  const std::uint32_t written = imaging::EncodeJpeg(imaging::RowsOf(picture), kSettings, buffer, size);
  if (written == 0) return false;
  size = written;
  return true;
}

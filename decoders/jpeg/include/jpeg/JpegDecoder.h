// CJpegDecoder: one complete JPEG picture in, a 24-bit bottom-up BGR picture out, over libjpeg.
// The decoded rows go straight into the caller's image when it has the JPEG's size, else into
// a picture of the decoder's own, which it keeps until a caller takes it over (no copy).
#pragma once

#include "platform/image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace MyCamera {

// The two builds of the JPEG visualizers: DecodeJpeg and the older DecodeRecorded.
enum class JpegBuild { kJpeg, kRecorded };

// Throw site of libjpeg's fatal errors.
inline constexpr char kJpegLibrarySource[] = "ext\\jpeg\\jpeg";
inline constexpr char kJpegLibraryRevision[] = "$Rev$";
inline constexpr int kJpegFatalErrorLine = 292;

class CJpegDecoder {
 public:
  explicit CJpegDecoder(JpegBuild build = JpegBuild::kJpeg) : m_build(build) {}
  CJpegDecoder(const CJpegDecoder&) = delete;
  CJpegDecoder& operator=(const CJpegDecoder&) = delete;
  ~CJpegDecoder() = default;

  // Decodes one complete JPEG picture. slot is the caller's image, or null; DecodeJpeg
  // decodes into it when it is a 24-bit bottom-up image of the JPEG's size, otherwise (and
  // always in DecodeRecorded) into the own picture, made anew when it is missing or of another
  // size. Every picture comes out as BGR: grayscale is expanded to three equal bytes, CMYK and
  // YCCK are converted; other colour spaces are refused by libjpeg. True when decoded.
  //
  // Empty data answers false without reading anything. libjpeg's fatal errors throw
  // KestraLib::CException_CameraError with libjpeg's message (DecodeJpeg) or answer false
  // (DecodeRecorded, which also answers false when more than 4 bytes of the data are left
  // unread after the last row). False when the own picture cannot be made. A picture beyond
  // the tree's picture limits (imaging/PictureLimits.h) is refused the same way as soon as
  // libjpeg has read its frame header, before anything of its size is allocated; libjpeg's
  // own memory for one frame is bounded too.
  bool Decode(platform::CImage* slot, const std::uint8_t* data, std::size_t size);

  // Replaces the own picture by a new zeroed one of width x height; false when none can be made.
  bool CreatePicture(int width, int height);

  JpegBuild GetBuild() const { return m_build; }
  // Whether the last successful Decode wrote into the own picture (else the caller's image).
  bool DecodedIntoOwnPicture() const { return m_decodedIntoOwn; }
  bool HoldsPicture() const { return !m_picture.IsNull(); }
  const platform::CImage& GetPicture() const { return m_picture; }
  // Hands the own picture over; the decoder then holds none.
  platform::CImage TakePicture() { return std::move(m_picture); }

 private:
  struct Session;
  bool Run(Session& session, platform::CImage* slot);
  // The libjpeg calls of Run, under its error manager.
  bool Read(Session& session, platform::CImage* slot, std::vector<unsigned char>& cmykRow);

  JpegBuild m_build;
  platform::CImage m_picture;
  bool m_decodedIntoOwn = false;
};

}  // namespace MyCamera

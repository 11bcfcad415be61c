#include "jpeg/JpegDecoder.h"

#include "KestraLib/Exception.h"
#include "imaging/LibjpegErrors.h"
#include "imaging/PictureLimits.h"

#include <cstdio>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace MyCamera {

namespace {

// The frame's bytes as libjpeg's input. Every request for input hands libjpeg the whole frame
// again from its first byte, so a reader that runs past the end meets the start of the frame
// (and with it a second start-of-image marker) instead of reading outside it.
struct CRewindingSource {
  jpeg_source_mgr pub;
  const JOCTET* data;
  std::size_t size;
  unsigned passes;  // times the frame was handed over
};

// A sound picture is read in one pass, a cut one fails early in the second. Marker lengths
// that skip round the frame onto the same marker again would go on for ever: the reading
// stops with libjpeg's end-of-input error after this many passes.
constexpr unsigned kMaxPasses = 16;

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<CRewindingSource*>(cinfo->src);
  if (++source->passes > kMaxPasses) ERREXIT(cinfo, JERR_INPUT_EOF);
  source->pub.next_input_byte = source->data;
  source->pub.bytes_in_buffer = source->size;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* source = reinterpret_cast<CRewindingSource*>(cinfo->src);
  std::size_t n = static_cast<std::size_t>(count);
  while (n > source->pub.bytes_in_buffer) {
    n -= source->pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  source->pub.next_input_byte += n;
  source->pub.bytes_in_buffer -= n;
}

void TermSource(j_decompress_ptr) {}

// What libjpeg may allocate for one frame (coefficient buffers of progressive frames above
// all): far beyond any picture within the size limits of a camera's JPEG, far below what a
// few patched header bytes could otherwise ask for.
constexpr long kLibjpegMemoryBudget = 256L * 1024 * 1024;

// A camera error with libjpeg's (ASCII) message text, or ours.
[[noreturn]] void ThrowCameraError(const char* text) {
  std::wstring message;
  for (const char* c = text; *c != '\0'; ++c) message += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  throw KestraLib::CException_CameraError(kJpegLibraryRevision, kJpegLibrarySource, kJpegFatalErrorLine,
                                          message.c_str());
}

// One row of CMYK samples (as libjpeg gives them, YCCK already turned into CMYK) to BGR.
// Adobe files store the inks inverted (0 is full ink); others store them plainly.
void CmykRowToBgr(const JSAMPLE* cmyk, std::uint8_t* bgr, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Each channel is (1 - ink) x (1 - black), rounded.
    bgr[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
    bgr[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    bgr[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
  }
}

bool IsUsableSlot(const platform::CImage* slot, JDIMENSION width, JDIMENSION height) {
  return slot != nullptr && !slot->IsNull() && !slot->IsTopDown() &&
         static_cast<JDIMENSION>(slot->GetWidth()) == width &&
         static_cast<JDIMENSION>(slot->GetHeight()) == height;
}

}  // namespace

struct CJpegDecoder::Session {
  jpeg_decompress_struct cinfo{};
  imaging::CLibjpegErrors errors;
  CRewindingSource source{};
  bool created = false;

  ~Session() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

bool CJpegDecoder::CreatePicture(int width, int height) {
  m_picture.Destroy();
  return m_picture.Create(width, height, 24);
}

bool CJpegDecoder::Decode(platform::CImage* slot, const std::uint8_t* data, std::size_t size) {
  // An empty frame would have the source hand libjpeg nothing for ever.
  if (data == nullptr || size == 0) return false;
  Session session;
  session.source.data = data;
  session.source.size = size;
  try {
    return Run(session, m_build == JpegBuild::kJpeg ? slot : nullptr);
  } catch (const KestraLib::CException& caught) {
    if (m_build == JpegBuild::kRecorded) return false;
    if (dynamic_cast<const KestraLib::CException_CameraError*>(&caught) != nullptr)
      throw KestraLib::CException_CameraError(kJpegLibraryRevision, caught.GetFile(), caught.GetLine(),
                                              caught.GetWideMessage());
    if (dynamic_cast<const KestraLib::CException_NetworkError*>(&caught) != nullptr)
      throw KestraLib::CException_NetworkError(kJpegLibraryRevision, caught.GetFile(), caught.GetLine(),
                                               caught.GetWideMessage());
    throw KestraLib::CException_LogicError(kJpegLibraryRevision, caught.GetFile(), caught.GetLine(),
                                           caught.GetWideMessage());
  } catch (...) {
    return false;
  }
}

bool CJpegDecoder::Run(Session& session, platform::CImage* slot) {
  session.cinfo.err = session.errors.Manager();
  // Made here: libjpeg's error jump skips the frames of Read, so it keeps no object of its own.
  std::vector<unsigned char> cmykRow;
  bool decoded = false;
  try {
    session.errors.Run([&] { decoded = Read(session, slot, cmykRow); });
  } catch (const imaging::CLibjpegError& error) {
    ThrowCameraError(error.what());
  }
  return decoded;
}

bool CJpegDecoder::Read(Session& session, platform::CImage* slot, std::vector<unsigned char>& cmykRow) {
  jpeg_decompress_struct& cinfo = session.cinfo;
  jpeg_create_decompress(&cinfo);
  session.created = true;
  cinfo.mem->max_memory_to_use = kLibjpegMemoryBudget;

  CRewindingSource& source = session.source;
  source.pub.init_source = &InitSource;
  source.pub.fill_input_buffer = &FillInputBuffer;
  source.pub.skip_input_data = &SkipInputData;
  source.pub.resync_to_restart = &jpeg_resync_to_restart;
  source.pub.term_source = &TermSource;
  source.pub.next_input_byte = nullptr;
  source.pub.bytes_in_buffer = 0;
  cinfo.src = &source.pub;

  jpeg_read_header(&cinfo, TRUE);
  // The size libjpeg read from the frame header, checked before anything of that size is
  // allocated: a few bytes may declare any size.
  if (!imaging::IsAcceptedPictureSize(cinfo.image_width, cinfo.image_height))
    ThrowCameraError("JPEG picture larger than the decoder accepts");
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  const bool started = jpeg_start_decompress(&cinfo) != FALSE;

  const JDIMENSION width = cinfo.output_width;
  const JDIMENSION height = cinfo.output_height;
  std::uint8_t* target;
  const bool own = !IsUsableSlot(slot, width, height);
  if (own) {
    if (m_picture.IsNull() || static_cast<JDIMENSION>(m_picture.GetWidth()) != width ||
        static_cast<JDIMENSION>(m_picture.GetHeight()) != height) {
      if (!CreatePicture(static_cast<int>(width), static_cast<int>(height))) return false;
    }
    target = m_picture.GetBuffer();
  } else {
    target = slot->GetBuffer();
  }

  // The first row read (the top of the picture) goes to the last row in memory: the top row
  // of a bottom-up bitmap.
  const std::ptrdiff_t stride = platform::CImage::RowBytes(static_cast<int>(width));
  if (cmyk) cmykRow.resize(std::size_t(width) * 4);
  const bool inverted = cinfo.saw_Adobe_marker != FALSE;
  std::ptrdiff_t offset = std::ptrdiff_t(height - 1) * stride;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = cmyk ? cmykRow.data() : target + offset;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
    if (cmyk) CmykRowToBgr(cmykRow.data(), target + offset, width, inverted);
    offset -= stride;
  }
  if (m_build == JpegBuild::kRecorded && source.pub.bytes_in_buffer > 4) return false;

  const bool finished = jpeg_finish_decompress(&cinfo) != FALSE;
  m_decodedIntoOwn = own;
  return started && finished;
}

}  // namespace MyCamera

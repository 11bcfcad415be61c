#include "recordstore/CKesJPEGEncoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// The library reports errors through error_exit, which must not return: jump back to the
// encoder's frame instead (no C++ object is live between setjmp and the jump).
struct CErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void ErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<CErrorManager*>(info->err)->jump, 1);
}

void OutputMessage(j_common_ptr) {}  // warnings stay silent

// Destination over the caller's buffer. The library asks for room as soon as the buffer is
// full, also when no byte follows, so the first request switches to a scratch area: a JPEG
// that ends exactly at the buffer's end leaves it untouched; one that writes into it, or
// fills it too, does not fit.
struct CBufferDestination {
  jpeg_destination_mgr base;
  std::size_t capacity;
  bool inScratch;
  JOCTET scratch[256];
};

void InitDestination(j_compress_ptr) {}

boolean EmptyOutputBuffer(j_compress_ptr info) {
  auto* destination = reinterpret_cast<CBufferDestination*>(info->dest);
  if (destination->inScratch) {
    info->err->msg_code = JERR_BUFFER_SIZE;
    info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
  }
  destination->inScratch = true;
  destination->base.next_output_byte = destination->scratch;
  destination->base.free_in_buffer = sizeof destination->scratch;
  return TRUE;
}

void TermDestination(j_compress_ptr) {}

// One encoding run; false when the library reported an error (including a full buffer).
bool Compress(jpeg_compress_struct& info, CErrorManager& errors, CBufferDestination& destination,
              JSAMPARRAY rows, JDIMENSION width, JDIMENSION height, std::size_t& written) {
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  info.dest = &destination.base;
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, CKesJPEGEncoder::kQuality, TRUE);
  // Full chroma: pictures with sharp coloured edges (overlays, test charts) keep their colour.
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height)
    jpeg_write_scanlines(&info, rows + info.next_scanline, info.image_height - info.next_scanline);
  jpeg_finish_compress(&info);
  const bool fits = !destination.inScratch || destination.base.free_in_buffer == sizeof destination.scratch;
  written = destination.inScratch ? destination.capacity
                                  : destination.capacity - destination.base.free_in_buffer;
  jpeg_destroy_compress(&info);
  return fits;
}

}  // namespace

bool CKesJPEGEncoder::Encode(std::uint8_t* buffer, std::uint32_t& size,
                             const platform::CImage& picture) const {
  if (!buffer || size == 0 || picture.IsNull() || picture.GetWidth() <= 0 ||
      picture.GetHeight() <= 0)
    return false;
  // Rows top to bottom, wherever they lie in memory: no flip of the picture is needed.
  const int height = picture.GetHeight();
  std::vector<JSAMPROW> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[static_cast<std::size_t>(y)] = const_cast<JSAMPROW>(picture.GetPixelAddress(0, y));

  jpeg_compress_struct info{};
  CErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ErrorExit;
  errors.base.output_message = OutputMessage;
  CBufferDestination destination{};
  destination.inScratch = false;
  destination.base.next_output_byte = buffer;
  destination.base.free_in_buffer = size;
  destination.base.init_destination = InitDestination;
  destination.base.empty_output_buffer = EmptyOutputBuffer;
  destination.base.term_destination = TermDestination;
  destination.capacity = size;

  std::size_t written = 0;
  if (!Compress(info, errors, destination, rows.data(), static_cast<JDIMENSION>(picture.GetWidth()),
                static_cast<JDIMENSION>(height), written))
    return false;
  size = static_cast<std::uint32_t>(written);
  return true;
}

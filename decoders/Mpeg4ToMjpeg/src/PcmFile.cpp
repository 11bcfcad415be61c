/*
 * Expands each mu-law packet in the object's own buffer, then appends twice its byte count.
 */
#include "PcmFile.h"

#include "media/g711.h"

namespace Mpeg4ToMjpeg {

bool CPcmFile::AppendMuLaw(const std::uint8_t* bytes, std::size_t count) {
  if (!Fits(count)) return false;
  ExpandMuLaw(bytes, count, m_buffer);
  return count == 0 || m_file.Write(m_buffer, 2 * count);
}

}  // namespace Mpeg4ToMjpeg

/*
 * Scans a video stream frame by frame and works out at which frames a separate decoder could
 * start, so that groups of frames can be decoded independently. Add must get the frames in stream
 * order: it picks the H.264 or MPEG-4 parser, which records possible starts in m_candidates and
 * sets flags about the whole stream. Finish then turns the candidates into a plan, or into a
 * single group when m_serialOnly is set.
 */
#include "recordstore/CDecodeGroupPlanner.h"

#include "media/h264.h"
#include "media/mpeg.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kH264Slice = 1, kH264Idr = 5, kH264Sps = 7, kH264Pps = 8;
constexpr std::uint8_t kMpeg4Vos = 0xB0, kMpeg4Gov = 0xB3, kMpeg4Vop = 0xB6;
constexpr std::uint8_t kMpeg4IntraType = 0, kMpeg4BidirectionalType = 2;

// The slice type of a slice NAL unit (header byte first): first_mb_in_slice, then
// slice_type, read after the emulation-prevention bytes of its first bytes are removed.
std::uint32_t SliceType(const std::uint8_t* unit, std::size_t length) {
  // Two Exp-Golomb codes of up to 63 bits each fit in these 128 bits.
  std::uint8_t head[16];
  std::size_t n = 0, zeros = 0;
  for (std::size_t k = 1; k < length && n < sizeof head; ++k) {
    if (zeros >= 2 && unit[k] == 3) {
      zeros = 0;
      continue;
    }
    zeros = unit[k] == 0 ? zeros + 1 : 0;
    head[n++] = unit[k];
  }
  H264BitReader reader(head, n);
  reader.ReadUE();
  return reader.ReadUE();
}

// MPEG-4 video object (00 00 01 00-1F) and object layer (20-2F) start codes also begin headers.
bool IsMpeg4HeaderCode(std::uint8_t code) { return code == kMpeg4Vos || code <= 0x2F; }

}  // namespace

// An empty frame is still counted, because candidates are frame numbers taken from m_frames before
// it is raised.
void CDecodeGroupPlanner::Add(const std::uint8_t* bytes, std::size_t size, bool key) {
  if (bytes != nullptr && size > 0) {
    if (m_codec == Codec::kH264)
      AddH264(bytes, size, key);
    else
      AddMpeg4(bytes, size, key);
  }
  ++m_frames;
}

// The first unit seen is kept as the reference; later ones must match it byte for byte. An empty
// first unit counts as a mismatch.
bool CDecodeGroupPlanner::Same(std::vector<std::uint8_t>& kept, const std::uint8_t* bytes, std::size_t size) {
  if (kept.empty()) {
    kept.assign(bytes, bytes + size);
    return size > 0;
  }
  return kept.size() == size && std::equal(kept.begin(), kept.end(), bytes);
}

// Looks for parameter sets and the type of the first slice only. Slice types 1 and 6 both mean B,
// hence the remainder by 5.
void CDecodeGroupPlanner::AddH264(const std::uint8_t* bytes, std::size_t size, bool key) {
  bool sps = false, pps = false, idr = false;
  std::size_t at = 0, offset = 0;
  int startLength = 0;
  // The NAL units up to the first slice.
  if (!FindH264StartCode(bytes, size, offset, startLength)) return;
  for (;;) {
    const std::size_t unit = offset + std::size_t(startLength);
    if (unit >= size) break;
    std::size_t next = 0;
    int nextLength = 0;
    const bool more = FindH264StartCode(bytes + unit, size - unit, next, nextLength);
    const std::size_t end = more ? unit + next : size;
    const std::uint8_t type = bytes[unit] & 0x1F;
    if (type == kH264Sps || type == kH264Pps) {
      if (!Same(type == kH264Sps ? m_sps : m_pps, bytes + unit, end - unit)) m_serialOnly = true;
      (type == kH264Sps ? sps : pps) = true;
    } else if (type == kH264Slice || type == kH264Idr) {
      // A B slice means reordering: the decoder's output lags, and a fresh one differs.
      if (SliceType(bytes + unit, end - unit) % 5 == 1) m_serialOnly = true;
      idr = type == kH264Idr;
      break;
    }
    if (!more) break;
    at = unit + next;
    offset = at;
    startLength = nextLength;
  }
  if (key && idr && m_frames > 0 && (!m_inBandSeen || (sps && pps)))
    m_candidates.push_back({m_frames, false});
  // Updated after the candidate test, which asks about earlier frames: once parameter sets have
  // appeared in the stream, a start must carry both an SPS and a PPS of its own.
  m_inBandSeen = m_inBandSeen || sps || pps;
}

void CDecodeGroupPlanner::AddMpeg4(const std::uint8_t* bytes, std::size_t size, bool key) {
  std::size_t at = 0;
  if (!FindMpegStartCode(bytes, size, at)) return;
  const bool headers = at == 0 && IsMpeg4HeaderCode(bytes[3]);
  bool closed = false, firstVop = true, intra = false;
  std::size_t headersEnd = size;
  for (;;) {
    const std::uint8_t code = bytes[at + 3];
    // Headers stop at the first GOV or VOP, so only the bytes before it are compared with the kept
    // ones.
    if (code == kMpeg4Gov || code == kMpeg4Vop) headersEnd = std::min(headersEnd, at);
    if (code == kMpeg4Gov && firstVop) {
      // time_code (18 bits), then closed_gov
      closed = at + 6 < size && (bytes[at + 6] & 0x20) != 0;
    } else if (code == kMpeg4Vop && at + 4 < size) {
      // The coding type is the top two bits after the start code: 0x80 gives 2, a bidirectional
      // VOP.
      const std::uint8_t type = bytes[at + 4] >> 6;
      if (type == kMpeg4BidirectionalType) m_bidirectional = true;
      if (firstVop) intra = type == kMpeg4IntraType;
      firstVop = false;
    }
    std::size_t next = 0;
    // The search resumes behind the four-byte start code, so next is relative to at + 4.
    if (at + 4 >= size || !FindMpegStartCode(bytes + at + 4, size - at - 4, next)) break;
    at += 4 + next;
  }
  if (headers && !Same(m_headers, bytes, std::min(headersEnd, size))) m_serialOnly = true;
  if (key && intra && m_frames > 0 && (headers || !m_inBandSeen)) m_candidates.push_back({m_frames, closed});
  m_inBandSeen = m_inBandSeen || headers;
}

// Frame 0 always starts a group. With a minimum of 10, candidates 4, 12, 20 and 25 give starts 0,
// 12 and 25, since distance is measured from the last accepted start.
CDecodeGroupPlanner::Plan CDecodeGroupPlanner::Finish(std::uint32_t minimum) const {
  Plan plan;
  plan.starts.push_back(0);
  if (m_serialOnly) return plan;
  // With bidirectional VOPs, frames after an open GOV's intra frame may refer to the group before,
  // so only closed candidates count.
  const bool closedOnly = m_codec == Codec::kMpeg4 && m_bidirectional;
  plan.overlap = closedOnly ? 1 : 0;
  for (const CCandidate& candidate : m_candidates) {
    if (closedOnly && !candidate.closed) continue;
    if (candidate.frame - plan.starts.back() >= std::max<std::uint32_t>(minimum, 1))
      plan.starts.push_back(candidate.frame);
  }
  return plan;
}

/*
 * Finds the NAL units of an H.264 byte stream and reads picture properties from its sequence
 * parameter set. Scan hops between start codes with FindH264StartCode and records the offsets of
 * parameter sets, SEI, delimiter and slices; BuildSpropFromAccessUnit turns the recorded SPS and
 * PPS into comma-separated Base64 text. In the other direction, that text or a raw SPS unit is
 * unpacked into H264SpsInfo::bytes, and ReadSps pulls the fields out bit by bit through
 * H264BitReader. GetSpsWidth and GetSpsHeight then work from the parsed fields, so a parse has to
 * come first.
 */
#include "media/h264.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "media/base64.h"

namespace {

enum NalType : std::uint8_t {
  kNalSlice = 1,
  kNalIdrSlice = 5,
  kNalSei = 6,
  kNalSps = 7,
  kNalPps = 8,
  kNalAud = 9,
};

// Length of the start code at the beginning of the buffer when its NAL header also lies
// inside it; 0 otherwise.
std::size_t LeadingStartCode(const std::uint8_t* b, std::size_t n) {
  if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1) return 3;
  if (n >= 5 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1) return 4;
  return 0;
}

// Returns whether a slice was found; info holds the units seen even when the result is false. With
// headOnly the walk stops at the first slice. Without it, a later slice or a repeated parameter
// set overwrites the earlier entry, so the last one stands.
bool Scan(const std::uint8_t* b, std::size_t n, H264AccessUnitInfo& info, bool headOnly) {
  info = H264AccessUnitInfo{};
  // Offsets and lengths are stored as 32-bit signed values, so a larger buffer is refused.
  if (b == nullptr || n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
  std::size_t s = 0;                        // current start code
  std::size_t h = LeadingStartCode(b, n);  // its NAL header
  if (h == 0) return false;

  bool picture = false;
  for (;;) {
    const std::uint8_t type = b[h] & 31;
    if (type == kNalSlice || type == kNalIdrSlice) {
      info.pictureOffset = static_cast<std::int32_t>(s);
      if (type == kNalIdrSlice) {
        info.pictureCode = kH264IdrPicture;
      } else {
        // Order matters: the flag tells whether a PPS came before this slice, as a later one has
        // not been scanned yet.
        info.pictureCode = (info.flags & kH264PpsSeen) ? kH264NonIdrPicture : kH264NonIdrWithoutPps;
      }
      picture = true;
      if (headOnly) break;  // no need to walk the slice data
    }

    std::size_t next = 0;
    int nextLength = 0;
    // The search starts at the NAL header, so the distance found is the unit's length with its
    // header but without a start code. The last unit has no following start code and gets length
    // 0.
    const bool found = FindH264StartCode(b + h, n - h, next, nextLength);
    const auto unitLength = static_cast<std::int32_t>(found ? next : 0);
    switch (type) {
      case kNalSei:
        info.flags |= kH264SeiSeen;
        // From the NAL header at h, the payload type is at h + 1, the size at h + 2 and the
        // payload at h + 3. If the buffer ends before the size byte, the size is 0.
        info.seiPayloadOffset = static_cast<std::int32_t>(h + 3);
        info.seiPayloadSize = h + 2 < n ? b[h + 2] : 0;
        break;
      case kNalSps:
        info.flags |= kH264SpsSeen;
        info.spsOffset = static_cast<std::int32_t>(h);
        info.spsLength = unitLength;
        break;
      case kNalPps:
        info.flags |= kH264PpsSeen;
        info.ppsOffset = static_cast<std::int32_t>(h);
        info.ppsLength = unitLength;
        break;
      case kNalAud:
        info.flags |= kH264AudSeen;
        info.audOffset = static_cast<std::int32_t>(h);
        info.audLength = unitLength;
        break;
      default:
        break;
    }
    if (!found) break;
    s = h + next;
    h = s + static_cast<std::size_t>(nextLength);
    if (h >= n) break;  // a start code that ends the buffer has no NAL header to read
  }
  return picture;
}

}  // namespace

// Reports the first start code and whether it has three or four bytes. On false, offset and
// startCodeLength are left untouched.
bool FindH264StartCode(const std::uint8_t* bytes, std::size_t length, std::size_t& offset,
                       int& startCodeLength) {
  if (bytes == nullptr) return false;
  // Candidates are the zero bytes at p with p + 4 < length; memchr finds them a word at a time.
  for (std::size_t p = 0; p + 4 < length; ++p) {
    const void* zero = std::memchr(bytes + p, 0, length - 4 - p);
    if (zero == nullptr) break;
    p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes);
    if (bytes[p + 1] != 0) continue;
    if (bytes[p + 2] == 1) {
      offset = p;
      startCodeLength = 3;
      return true;
    }
    // Testing the four-byte form at its first zero keeps that zero out of the preceding unit: in
    // 65 00 00 00 01 67 the result is offset 1, length 4.
    if (bytes[p + 2] == 0 && bytes[p + 3] == 1) {
      offset = p;
      startCodeLength = 4;
      return true;
    }
  }
  // The loop does not run for a three-byte buffer, so a bare start code is matched here.
  if (length == 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1) {
    offset = 0;
    startCodeLength = 3;
    return true;
  }
  return false;
}

bool ScanH264AccessUnit(const std::uint8_t* bytes, std::size_t length, H264AccessUnitInfo& info) {
  return Scan(bytes, length, info, false);
}

bool ScanH264AccessUnitHead(const std::uint8_t* bytes, std::size_t length, H264AccessUnitInfo& info) {
  return Scan(bytes, length, info, true);
}

// Text that is already filled is kept, so repeated calls do not replace the first result.
void BuildSpropParameterSets(const std::uint8_t* sps, std::size_t spsLength, const std::uint8_t* pps,
                             std::size_t ppsLength, std::string& text) {
  if (!text.empty() || sps == nullptr || pps == nullptr) return;
  text = Base64Encode(sps, spsLength);
  text += ',';
  text += Base64Encode(pps, ppsLength);
}

// True means that a picture was found, not that text was written: without both an SPS and a PPS,
// text stays empty. Text that is already filled gives false before any scan.
bool BuildSpropFromAccessUnit(const std::uint8_t* bytes, std::size_t length, std::string& text) {
  if (!text.empty()) return false;
  H264AccessUnitInfo info;
  if (!ScanH264AccessUnit(bytes, length, info)) return false;
  if ((info.flags & kH264SpsSeen) && (info.flags & kH264PpsSeen)) {
    // The scan keeps every offset + length inside the buffer.
    BuildSpropParameterSets(bytes + info.spsOffset, static_cast<std::size_t>(info.spsLength),
                            bytes + info.ppsOffset, static_cast<std::size_t>(info.ppsLength), text);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Bit reader

std::uint32_t H264BitReader::ReadBits(int n) {
  std::uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 1) | ReadBit();
  return value;
}

// Bits come out most significant first. Once the data runs out, exhausted_ stays set and further
// reads return 0, so callers may read on and check afterwards.
std::uint32_t H264BitReader::ReadBit() {
  if (exhausted_ || bytes_ == nullptr || position_ >= length_ * 8) {
    exhausted_ = true;
    return 0;
  }
  const std::uint32_t bit = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u;
  ++position_;
  return bit;
}

// Exp-Golomb code: count the zeros before the first 1, then read as many bits again. 00101 has two
// zeros and the rest 01, so 3 + 1 = 4. More than 31 zeros marks the reader exhausted, which also
// keeps the shift below 32.
std::uint32_t H264BitReader::ReadUE() {
  int zeros = 0;
  while (ReadBit() == 0) {
    if (exhausted_ || ++zeros > 31) {
      exhausted_ = true;
      return 0;
    }
  }
  const std::uint32_t rest = ReadBits(zeros);
  if (exhausted_) return 0;
  return ((std::uint32_t{1} << zeros) - 1) + rest;
}

// Maps 1, 2, 3, 4 to 1, -1, 2, -2. The 64-bit type keeps k + 1 from overflowing.
std::int32_t H264BitReader::ReadSE() {
  const std::int64_t k = ReadUE();
  return static_cast<std::int32_t>((k & 1) ? (k + 1) / 2 : -(k / 2));
}

// The values are dropped, but the deltas must be read to leave the reader at the next field. Once
// next becomes 0 the remaining entries take no bits: a first delta of -8 ends the reading after
// one value.
void SkipScalingList(H264BitReader& reader, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const std::int64_t delta = reader.ReadSE();
      next = static_cast<int>((last + delta) & 0xFF);
      if (next != 0) last = next;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Sequence parameter set

namespace {

std::int32_t U(H264BitReader& r, int n) { return static_cast<std::int32_t>(r.ReadBits(n)); }
std::int32_t UE(H264BitReader& r) { return static_cast<std::int32_t>(r.ReadUE()); }

// Fields lie back to back with no markers, so a read left out or moved shifts everything after it.
// Data that ends early raises no error; the remaining fields read as 0.
void ReadSps(H264SpsInfo& s) {
  H264BitReader r(s.bytes.data(), s.bytes.size());
  r.ReadBits(8);  // NAL header
  s.profile_idc = U(r, 8);
  s.constraint_set0_flag = U(r, 1);
  s.constraint_set1_flag = U(r, 1);
  s.constraint_set2_flag = U(r, 1);
  s.constraint_set3_flag = U(r, 1);
  s.reserved_zero_4bits = U(r, 4);
  s.level_idc = U(r, 8);
  s.seq_parameter_set_id = UE(r);
  if (s.profile_idc == 100 || s.profile_idc == 110 || s.profile_idc == 122 || s.profile_idc == 144) {
    s.chroma_format_idc = UE(r);
    if (s.chroma_format_idc == 3) s.separate_colour_plane_flag = U(r, 1);
    s.bit_depth_luma_minus8 = UE(r);
    s.bit_depth_chroma_minus8 = UE(r);
    s.qpprime_y_zero_transform_bypass_flag = U(r, 1);
    s.seq_scaling_matrix_present_flag = U(r, 1);
    if (s.seq_scaling_matrix_present_flag) {
      for (int i = 0; i < 8; ++i) {
        if (r.ReadBit()) SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  s.log2_max_frame_num_minus4 = UE(r);
  s.pic_order_cnt_type = UE(r);
  if (s.pic_order_cnt_type == 0) {
    s.log2_max_pic_order_cnt_lsb_minus4 = UE(r);
  } else if (s.pic_order_cnt_type == 1) {
    s.delta_pic_order_always_zero_flag = U(r, 1);
    s.offset_for_non_ref_pic = r.ReadSE();
    s.offset_for_top_to_bottom_field = r.ReadSE();
    const std::uint32_t cycle = r.ReadUE();
    s.num_ref_frames_in_pic_order_cnt_cycle = static_cast<std::int32_t>(cycle);
    // Each value takes at least one bit, so garbage counts end with the data.
    for (std::uint32_t i = 0; i < cycle && !r.Exhausted(); ++i) r.ReadSE();
  }
  s.num_ref_frames = UE(r);
  s.gaps_in_frame_num_value_allowed_flag = U(r, 1);
  s.pic_width_in_mbs_minus1 = UE(r);
  s.pic_height_in_map_units_minus1 = UE(r);
  s.frame_mbs_only_flag = U(r, 1);
  if (s.frame_mbs_only_flag == 0) s.mb_adaptive_frame_field_flag = U(r, 1);
  s.direct_8x8_inference_flag = U(r, 1);
  s.frame_cropping_flag = U(r, 1);
  if (s.frame_cropping_flag) {
    s.frame_crop_left_offset = UE(r);
    s.frame_crop_right_offset = UE(r);
    s.frame_crop_top_offset = UE(r);
    s.frame_crop_bottom_offset = UE(r);
  }
  s.vui_parameters_present_flag = U(r, 1);
}

// Damaged fields can push a computed size below zero or past 32 bits; both become 0.
std::int32_t SizeOrZero(std::int64_t value) {
  return value < 0 || value > std::numeric_limits<std::int32_t>::max() ? 0 : static_cast<std::int32_t>(value);
}

}  // namespace

H264SpsInfo ParseH264Sps(std::string_view spropText) {
  H264SpsInfo info;
  info.sprop.assign(spropText);
  ParseH264Sps(info);
  return info;
}

void ParseH264Sps(H264SpsInfo& info) {
  // The text is moved out first because resetting info would wipe it.
  std::string text = std::move(info.sprop);
  info = H264SpsInfo{};
  info.sprop = std::move(text);
  // The decoder skips the comma, so PPS bytes may follow; the SPS comes first and is read from the
  // start.
  info.bytes = Base64Decode(info.sprop);
  ReadSps(info);
}

H264SpsInfo ParseH264SpsUnit(const std::uint8_t* unit, std::size_t length) {
  H264SpsInfo info;
  if (unit == nullptr) return info;
  info.bytes.reserve(length);
  int zeros = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // 00 00 03 01 is stored as 00 00 01. The zero count restarts after the dropped byte, so the
    // next 03 is dropped only after two new zeros.
    if (zeros >= 2 && unit[i] == 3) {  // 00 00 03: the 03 only keeps a start code out
      zeros = 0;
      continue;
    }
    info.bytes.push_back(unit[i]);
    zeros = unit[i] == 0 ? zeros + 1 : 0;
  }
  ReadSps(info);
  return info;
}

std::int32_t GetSpsWidth(const H264SpsInfo& sps) {
  // Counted in units of two pixels, 8 per macroblock, then doubled: 86 macroblocks give 688, a
  // right crop of 5 leaves 683, so 1366 pixels.
  const std::int64_t width = (std::int64_t{sps.pic_width_in_mbs_minus1} + 1) * 8 - sps.frame_crop_right_offset -
                             sps.frame_crop_left_offset;
  return SizeOrZero(width * 2);
}

std::int32_t GetSpsHeight(const H264SpsInfo& sps) {
  // The factor is 1 for frame-only streams and 2 when fields are allowed, where a map unit covers
  // two macroblock rows. 68 units with factor 1 give 1088 lines, and a bottom crop of 4 takes off
  // 8, leaving 1080.
  const std::int64_t fieldFactor = 2 - std::int64_t{sps.frame_mbs_only_flag};
  const std::int64_t height = fieldFactor * 16 * (std::int64_t{sps.pic_height_in_map_units_minus1} + 1) -
                              2 * fieldFactor * (std::int64_t{sps.frame_crop_top_offset} + sps.frame_crop_bottom_offset);
  return SizeOrZero(height);
}

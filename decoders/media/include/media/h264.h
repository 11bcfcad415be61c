// H.264 Annex-B stream utilities shared by the H.264 decoders and the live and event
// takers that deliver H.264: start codes, access-unit scans, key frames, the
// "sprop-parameter-sets" text (base64 SPS "," base64 PPS) and the picture size of a
// sequence parameter set.
//
// Every function works on a byte pointer and a length, keeps no state, never changes the
// input and never reads outside [bytes, bytes + length): truncated or garbage data makes a
// scan answer false (or stop early) and leaves unread fields at 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Result of the access-unit scans. Offsets are counted in bytes from the start of the
// buffer; every field is 0 when its NAL unit was not found. When a type occurs more than
// once, the last one scanned wins.
struct H264AccessUnitInfo {
  std::int32_t spsOffset = 0;         // NAL header byte of the SPS (type 7)
  std::int32_t spsLength = 0;         // from that header to the next start code; 0 when none follows
  std::int32_t ppsOffset = 0;         // NAL header byte of the PPS (type 8)
  std::int32_t ppsLength = 0;         // as spsLength
  std::int32_t seiPayloadOffset = 0;  // SEI (type 6) NAL header + 3: first payload byte of its first message
  std::int32_t seiPayloadSize = 0;    // the byte at SEI NAL header + 2; 0 when that byte lies outside the buffer
  std::int32_t audOffset = 0;         // NAL header byte of the access unit delimiter (type 9)
  std::int32_t audLength = 0;         // as spsLength
  std::int32_t pictureOffset = 0;     // start code (not NAL header) in front of the picture NAL unit (type 1 or 5)
  std::uint8_t flags = 0;             // H264AccessUnitFlag bits
  std::uint8_t pictureCode = 0;       // H264PictureCode
};

enum H264AccessUnitFlag : std::uint8_t {
  kH264SpsSeen = 0x01,
  kH264PpsSeen = 0x02,
  kH264SeiSeen = 0x04,
  kH264AudSeen = 0x08,
};

enum H264PictureCode : std::uint8_t {
  kH264NoPicture = 0,
  kH264IdrPicture = 1,           // IDR slice (type 5)
  kH264NonIdrPicture = 2,        // non-IDR slice (type 1) after a PPS was seen
  kH264NonIdrWithoutPps = 4,     // non-IDR slice before any PPS
};

// Finds the first start code. For each position p with p + 4 < length: 00 00 01 gives
// (p, 3), else 00 00 00 01 gives (p, 4). Beyond that only a buffer of exactly the three
// bytes 00 00 01 holds one (offset 0, length 3): a start code that begins in the last four
// bytes of a longer buffer is not found. The out values are left alone when none is found.
bool FindH264StartCode(const std::uint8_t* bytes, std::size_t length, std::size_t& offset,
                       int& startCodeLength);

// Scans every NAL unit of a buffer that begins with 00 00 01 or 00 00 00 01 (the NAL
// header after it inside the buffer). True when a picture NAL unit (type 1 or 5) was seen;
// the other fields are filled in either case. False for a buffer that does not begin with
// a start code (info cleared), and for buffers longer than INT32_MAX bytes.
bool ScanH264AccessUnit(const std::uint8_t* bytes, std::size_t length, H264AccessUnitInfo& info);

// As ScanH264AccessUnit, but stops after the first picture NAL unit.
bool ScanH264AccessUnitHead(const std::uint8_t* bytes, std::size_t length, H264AccessUnitInfo& info);

// When text is empty and both pointers are set: text = base64(SPS) "," base64(PPS)
// (RFC 4648, "=" padding, no line breaks; zero bytes give an empty part). Otherwise the
// text is left as it was.
void BuildSpropParameterSets(const std::uint8_t* sps, std::size_t spsLength, const std::uint8_t* pps,
                             std::size_t ppsLength, std::string& text);

// False when text is not empty or ScanH264AccessUnit answers false. Otherwise, when both an
// SPS and a PPS were seen, builds the text from them (each from its NAL header, its scanned
// length), and answers true (also when no text was built).
bool BuildSpropFromAccessUnit(const std::uint8_t* bytes, std::size_t length, std::string& text);

// Fields of a sequence parameter set (ITU-T H.264 7.3.2.1) up to
// vui_parameters_present_flag; fields not present in the SPS stay 0. Unsigned Exp-Golomb
// values above INT32_MAX are stored as their 32-bit pattern.
struct H264SpsInfo {
  std::int32_t profile_idc = 0;
  std::int32_t constraint_set0_flag = 0;
  std::int32_t constraint_set1_flag = 0;
  std::int32_t constraint_set2_flag = 0;
  std::int32_t constraint_set3_flag = 0;
  std::int32_t reserved_zero_4bits = 0;
  std::int32_t level_idc = 0;
  std::int32_t seq_parameter_set_id = 0;
  std::int32_t chroma_format_idc = 0;
  std::int32_t separate_colour_plane_flag = 0;
  std::int32_t bit_depth_luma_minus8 = 0;
  std::int32_t bit_depth_chroma_minus8 = 0;
  std::int32_t qpprime_y_zero_transform_bypass_flag = 0;
  std::int32_t seq_scaling_matrix_present_flag = 0;
  std::int32_t log2_max_frame_num_minus4 = 0;
  std::int32_t pic_order_cnt_type = 0;
  std::int32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
  std::int32_t delta_pic_order_always_zero_flag = 0;
  std::int32_t offset_for_non_ref_pic = 0;
  std::int32_t offset_for_top_to_bottom_field = 0;
  std::int32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
  std::int32_t num_ref_frames = 0;
  std::int32_t gaps_in_frame_num_value_allowed_flag = 0;
  std::int32_t pic_width_in_mbs_minus1 = 0;
  std::int32_t pic_height_in_map_units_minus1 = 0;
  std::int32_t frame_mbs_only_flag = 0;
  std::int32_t mb_adaptive_frame_field_flag = 0;
  std::int32_t direct_8x8_inference_flag = 0;
  std::int32_t frame_cropping_flag = 0;
  std::int32_t frame_crop_left_offset = 0;
  std::int32_t frame_crop_right_offset = 0;
  std::int32_t frame_crop_top_offset = 0;
  std::int32_t frame_crop_bottom_offset = 0;
  std::int32_t vui_parameters_present_flag = 0;

  std::string sprop;                // the text that was parsed
  std::vector<std::uint8_t> bytes;  // its decoded bytes, the SPS NAL unit first
};

// Decodes the whole sprop text as one base64 run (Base64Decode) and reads the SPS at its
// start, NAL header first, as the bytes stand (emulation-prevention bytes are not removed).
// An empty text gives all fields 0. Data that ends early leaves the rest of the fields 0.
H264SpsInfo ParseH264Sps(std::string_view spropText);

// Parses again from info.sprop: the fields and bytes are rebuilt from the kept text.
void ParseH264Sps(H264SpsInfo& info);

// Reads an SPS NAL unit (header byte first) as it stands in a stream: its emulation-prevention
// bytes are removed first. info.bytes holds the unit without them; info.sprop stays empty.
H264SpsInfo ParseH264SpsUnit(const std::uint8_t* unit, std::size_t length);

// 16 x the width in macroblocks minus 2 x the horizontal crop offsets (4:2:0 crop units).
// 0 when the fields give a value outside the int32 range.
std::int32_t GetSpsWidth(const H264SpsInfo& sps);

// (2 - frame_mbs_only_flag) x 16 x map units minus 2 x (2 - frame_mbs_only_flag) x the
// vertical crop offsets. 0 when the fields give a value outside the int32 range.
std::int32_t GetSpsHeight(const H264SpsInfo& sps);

// Reads bits most significant first from a byte range. A read past the end, or a failed
// ReadUE, marks the reader exhausted: from then on every read answers 0. Nothing is read
// outside the range.
class H264BitReader {
 public:
  H264BitReader(const std::uint8_t* bytes, std::size_t length) : bytes_(bytes), length_(length) {}

  // n bits as an unsigned number; 0 for n <= 0. n is at most 32.
  std::uint32_t ReadBits(int n);
  std::uint32_t ReadBit();
  // Exp-Golomb ue(v): 2^zeros - 1 + the next zeros bits. A run of more than 31 leading zero
  // bits, or one that runs off the end, answers 0 and leaves the reader exhausted.
  std::uint32_t ReadUE();
  // Exp-Golomb se(v): (k + 1) / 2 for odd k, -(k / 2) for even k, k = ReadUE().
  std::int32_t ReadSE();

  std::size_t BitPosition() const { return position_; }
  bool Exhausted() const { return exhausted_; }

 private:
  const std::uint8_t* bytes_;
  std::size_t length_;
  std::size_t position_ = 0;  // bits from the first byte's most significant bit
  bool exhausted_ = false;
};

// Skips one scaling list of size entries (the values are not kept).
void SkipScalingList(H264BitReader& reader, int size);

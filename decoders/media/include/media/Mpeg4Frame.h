// The start-code scan of one MPEG-4 Part 2 (MPEG-4 Visual) elementary-stream frame: where its
// headers and its first VOP lie, and how that VOP is coded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MyCamera {

// Flags of Mpeg4FrameInfo.
inline constexpr std::uint8_t kMpeg4VosSeen = 0x01;       // 00 00 01 B0 or 00 00 01 01
inline constexpr std::uint8_t kMpeg4GovSeen = 0x02;       // 00 00 01 B3
inline constexpr std::uint8_t kMpeg4UserDataSeen = 0x04;  // 00 00 01 B2

// Coding types of the first VOP (vop_coding_type 0 to 3).
inline constexpr std::uint8_t kMpeg4IntraVop = 1;
inline constexpr std::uint8_t kMpeg4PredictedVop = 2;
inline constexpr std::uint8_t kMpeg4BidirectionalVop = 4;
inline constexpr std::uint8_t kMpeg4SpriteVop = 8;

// Offsets count from the frame's first byte, each that of a start code's first byte; a length
// runs from its start code to the next start code that ends its section. 0 when not found (a
// header at offset 0 is thus taken as absent when a later section's length is set).
struct Mpeg4FrameInfo {
  std::int32_t vosOffset = 0;
  std::int32_t vosLength = 0;
  std::int32_t govOffset = 0;
  std::int32_t govLength = 0;
  std::int32_t userDataOffset = 0;
  std::int32_t userDataLength = 0;
  std::int32_t vopOffset = 0;
  std::uint8_t flags = 0;
  std::uint8_t codingType = 0;  // of the first VOP; 0 when none was found
};

// Walks the start codes from the frame's first byte (which must begin 00 00 01) up to the
// first VOP. True when a VOP was found; false, with what was seen filled in, otherwise.
bool ScanMpeg4Frame(const std::uint8_t* bytes, std::size_t length, Mpeg4FrameInfo& info);

// Not null, at least 4 bytes, beginning 00 00 01 B0 or 00 00 01 01.
bool IsMpeg4HeaderStart(const std::uint8_t* bytes, std::size_t length);
// Not null, more than 4 bytes, and ScanMpeg4Frame finds an intra-coded first VOP.
bool IsMpeg4IntraFrame(const std::uint8_t* bytes, std::size_t length);

}  // namespace MyCamera

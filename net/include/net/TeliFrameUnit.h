// The units of the Teli camera streams: a 20-byte header that begins with the marker "3297",
// then the payload. TeliFrameUnit is one unit being assembled from the bytes of a stream.
#pragma once

#include <cstddef>
#include <cstdint>

// The header fields the takers read: bytes 0 to 3 the marker, byte 4 the header length (20),
// byte 5 the unit type (4: one JPEG picture; 1 H.264 video, 5 audio, 2 and 3 further kinds),
// bytes 6 to 11 the camera time, bytes 12 to 15 a little-endian word whose bits 1 to 24 give the
// payload length.
struct TeliUnitHeader {
  static constexpr std::size_t kSize = 20;
  static constexpr std::uint8_t kPictureType = 4;
  static constexpr std::uint8_t kVideoType = 1;
  static constexpr std::uint8_t kAudioType = 5;
  static std::uint32_t Word(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
  }
  // The camera time: the little-endian word of bytes 6 to 9 holds the milliseconds in bits 1 to 10
  // and the high part of the seconds in bits 15 to 30; bytes 10 and 11 the low part.
  static int CameraMilliseconds(const std::uint8_t* header) { return static_cast<int>((Word(header + 6) >> 1) & 0x3FF); }
  static std::uint32_t CameraSecondsHigh(const std::uint8_t* header) { return (Word(header + 6) >> 15) & 0xFFFF; }
  static std::uint32_t CameraSecondsLow(const std::uint8_t* header) {
    return std::uint32_t(header[10]) | (std::uint32_t(header[11]) << 8);
  }
  // High part x 65,535 + low part (the cameras' own rule), plus the milliseconds.
  static double CameraTime(const std::uint8_t* header) {
    return double(CameraSecondsHigh(header)) * 65535.0 + double(CameraSecondsLow(header)) +
           CameraMilliseconds(header) / 1000.0;
  }
  static bool HasMarker(const std::uint8_t* header) {
    return header[0] == '3' && header[1] == '2' && header[2] == '9' && header[3] == '7';
  }
  static std::uint8_t HeaderLength(const std::uint8_t* header) { return header[4]; }
  static std::uint8_t UnitType(const std::uint8_t* header) { return header[5]; }
  static std::uint32_t PayloadLength(const std::uint8_t* header) {
    return (Word(header + 12) >> 1) & 0xFFFFFF;
  }
};

// The unit types whose payload a unit keeps: bit t stands for type t.
using TeliUnitTypes = std::uint32_t;
constexpr TeliUnitTypes TeliUnitTypeBit(unsigned type) { return type < 32 ? TeliUnitTypes(1) << type : 0; }

struct TeliFrameUnit {
  // Keeps the header's place and copies its 20 bytes (the caller holds at least that many).
  // Only units of the stored types keep their payload; the others are counted and passed over.
  explicit TeliFrameUnit(const std::uint8_t* header,
                         TeliUnitTypes storedTypes = TeliUnitTypeBit(TeliUnitHeader::kPictureType));
  TeliFrameUnit(const TeliFrameUnit&) = delete;
  TeliFrameUnit& operator=(const TeliFrameUnit&) = delete;
  ~TeliFrameUnit();

  std::uint32_t PayloadLength() const { return TeliUnitHeader::PayloadLength(headerCopy); }
  bool IsPicture() const { return TeliUnitHeader::UnitType(headerCopy) == TeliUnitHeader::kPictureType; }
  bool IsStored() const { return (storedTypes & TeliUnitTypeBit(TeliUnitHeader::UnitType(headerCopy))) != 0; }

  // Takes up to `given` more payload bytes; a unit of a stored type allocates its payload buffer (of the
  // payload length, at most 16,777,215 bytes) when its first bytes come. Answers how many of
  // the bytes belong to the next unit. False in *allocated when the buffer could not be made.
  std::size_t Give(const std::uint8_t* bytes, std::size_t given, bool* allocated);
  bool IsComplete() const { return payloadCount == PayloadLength(); }

  // Takes up to `count` more payload bytes from source; a unit of a stored type copies them into
  // its payload buffer (made at the payload length, zero-filled, when first needed; throws
  // std::bad_alloc when it cannot be made). Answers how many of the bytes lie beyond the unit;
  // 0 without a unit, a header copy, bytes or a source.
  static std::size_t Append(std::size_t count, TeliFrameUnit* unit, const std::uint8_t* source);

  // When the count of payload bytes taken equals the payload length: a new copy of the payload
  // (null for a unit without a payload buffer), with length set to the count; otherwise null
  // and length 0. The unit stays the caller's.
  static std::uint8_t* TakePayload(int& length, TeliFrameUnit* unit);

  const std::uint8_t* header;        // the header in the receive buffer, while its bytes are taken
  const std::uint8_t* payloadStart;  // set from the header when first needed
  std::uint8_t* headerCopy;          // owned, 20 bytes
  std::uint8_t* payload;             // owned; null until allocated (stored types only)
  std::uint32_t payloadCount;
  TeliUnitTypes storedTypes;
};

// Frees the header copy, the payload buffer and the unit.
void DeleteTeliFrameUnit(TeliFrameUnit* unit);

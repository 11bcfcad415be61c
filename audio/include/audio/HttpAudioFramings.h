// The framings in which cameras carry audio over HTTP, cut or built byte for byte: x-wva-100
// chunks, AAC access units with one RFC 3640 AU-header each, and the audio units of the Teli
// unit stream (net/TeliFrameUnit.h reads the units; this file adds what the audio plug-ins
// write and the audio reader's steps). Nothing here decodes.
#pragma once

#include "net/TeliFrameUnit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace audio {

// Receives one block of audio; the bytes are valid during the call only.
using BlockSink = std::function<void(const std::uint8_t* data, std::size_t length)>;

// x-wva-100: every record is one HTTP/1.1 chunk. An audio chunk is "56\r\n", the type 0x02, 0x00,
// a 32-bit sequence number and 80 audio bytes, then "\r\n" (92 bytes).
inline constexpr std::size_t kWvaAudioBytes = 80;
inline constexpr std::size_t kWvaChunkBytes = 92;

// Reads the audio records of a reply body read by read. In each read the marker "56\r\n" is
// searched from the read's first byte; the 80 bytes 10 after a match are one block, and the
// search goes on 90 bytes after the match. A chunk that the end of a read cuts is kept and
// completed from the first bytes of the next read (that read's search still starts at its
// first byte). Bytes before the first marker of a read are not audio.
class CWva100Reader {
 public:
  void Read(const std::uint8_t* data, std::size_t length, const BlockSink& deliver);
  // The bytes of a cut chunk kept for the next read (0 when none).
  std::size_t PendingBytes() const { return m_held; }

 private:
  std::array<std::uint8_t, 90> m_pending{};
  std::size_t m_held = 0;
};

// AAC units: a 16-bit AU-headers-length, the 16-bit AU-header (13 bits AU-size, 3 bits index),
// then AU-size bytes. A unit's length is AU-size + 4; units are handed on with their 4 header
// bytes. A unit cut by the end of a read is kept and completed first from the next read; an
// AU-header cut by the end of a read (1 to 3 bytes left) is kept too and finished there.
class CAacUnitCutter {
 public:
  void Read(const std::uint8_t* data, std::size_t length, const BlockSink& deliver);
  // The bytes of a cut header or unit kept for the next read.
  std::size_t PendingBytes() const { return m_headerHeld + m_unit.size(); }
  static std::size_t UnitLength(const std::uint8_t* header) {
    return ((std::size_t(header[2]) << 8 | header[3]) >> 3) + 4;
  }

 private:
  std::array<std::uint8_t, 4> m_header{};
  std::size_t m_headerHeld = 0;
  std::vector<std::uint8_t> m_unit;  // the unit being completed, its header first
  std::size_t m_unitLength = 0;
};

// Teli units: the unit type of audio and of the chatting packet.
inline constexpr std::uint8_t kTeliAudioType = 5;
inline constexpr std::uint8_t kTeliChattingType = 11;

// The header that the audio sender puts before each audio payload.
std::array<std::uint8_t, 20> TeliAudioUnitHeader(std::uint32_t payloadLength);
// The chatting packet, sent once per connection after the audio-out command.
extern const std::array<std::uint8_t, 23> kTeliChattingPacket;

// The camera's text when its audio is switched off.
inline constexpr char kAudioIsOff[] = "Audio is off";
// True when the bytes hold "Audio is off".
bool HoldsAudioIsOff(const std::uint8_t* data, std::size_t length);

// The audio reader of the Teli unit stream over one receive buffer: each call takes the bytes
// held at the buffer's start, builds the unit in progress (only audio units keep their payload)
// and moves the bytes of the next unit to the buffer's start.
class CTeliAudioUnitReader {
 public:
  enum class Result {
    kNeedMore,   // every held byte taken or kept; receive more behind the held bytes
    kUnit,       // one audio payload complete; the bytes after it stay held
    kAudioOff,   // fewer than 20 bytes held, holding "Audio is off"
    kBroken,     // a unit must start here and the bytes are not "3297" with a header length of 20
    kNoMemory,   // the unit record or its payload could not be made
  };
  CTeliAudioUnitReader() = default;
  CTeliAudioUnitReader(const CTeliAudioUnitReader&) = delete;
  CTeliAudioUnitReader& operator=(const CTeliAudioUnitReader&) = delete;

  // buffer holds `held` bytes; on return `held` is the count left at its start. A unit of
  // another type that completes is passed over and the reading goes on.
  Result Take(std::uint8_t* buffer, std::size_t& held, std::unique_ptr<std::uint8_t[]>& payload, int& length);
  bool HasUnit() const { return m_unit != nullptr; }

 private:
  std::unique_ptr<TeliFrameUnit, void (*)(TeliFrameUnit*)> m_unit{nullptr, &DeleteTeliFrameUnit};
};

}  // namespace audio

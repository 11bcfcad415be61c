// The framing of the media connection of an RTSP tunnel: RTP and RTCP packets interleaved as
// "$", a channel byte, a 16-bit big-endian length and the packet, between RTSP replies (to PLAY
// or GET_PARAMETER) that are skipped. The scanner reads only inside the bytes held.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tunnel {

enum class InterleavedKind {
  kNeedMore,  // the next item is not complete yet
  kPacket,    // one framed packet: channel, payload at offset, length
  kReply,     // one RTSP reply (header and content-length body) to skip
  kBad,       // a reply whose header is too long or whose content-length is refused
};

struct InterleavedItem {
  InterleavedKind kind = InterleavedKind::kNeedMore;
  int channel = 0;
  std::size_t offset = 0;    // of the packet's first byte
  std::size_t length = 0;    // of the packet
  std::size_t consumed = 0;  // bytes the item takes from the front of the buffer
};

// The longest reply header accepted inside the stream.
inline constexpr std::size_t kMaxInterleavedReplyHeader = 64 * 1024;

// The first item of the held bytes.
InterleavedItem ScanInterleaved(const std::uint8_t* data, std::size_t held);

}  // namespace tunnel

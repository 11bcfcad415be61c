/*
 * Finds the first complete item in a buffer that mixes '$'-framed packets with text replies.
 * ScanInterleaved looks at the first byte, then reports a packet, a reply, bad data or a need for
 * more bytes. It keeps no state and copies nothing, so the caller drops the consumed bytes and
 * calls again.
 */
#include "tunnel/Interleaved.h"

#include "net/SocketHelpers.h"

#include <strings.h>

#include <cstring>
#include <string>

namespace tunnel {
namespace {

// Offset just past the blank line that ends the header, or 0 when none is held.
std::size_t FindHeaderEnd(const std::uint8_t* data, std::size_t held) {
  // Bare and CRLF line ends both count: in "A\r\n\r\n" the newline at index 2 matches and 5 is
  // returned.
  for (std::size_t i = 0; i + 1 < held; ++i) {
    if (data[i] != '\n') continue;
    if (data[i + 1] == '\n') return i + 2;
    if (i + 2 < held && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
  }
  return 0;
}

// The content-length of the header (0 when absent); the line is matched without regard to case.
std::int64_t ContentLength(const std::uint8_t* data, std::size_t end) {
  static constexpr char kName[] = "content-length:";
  constexpr std::size_t kNameLength = sizeof(kName) - 1;
  std::size_t line = 0;
  while (line < end) {
    std::size_t next = line;
    while (next < end && data[next] != '\n') ++next;
    if (next - line > kNameLength &&
        strncasecmp(reinterpret_cast<const char*>(data + line), kName, kNameLength) == 0)
      return ParsePeerLength(reinterpret_cast<const char*>(data + line + kNameLength), next - line - kNameLength);
    line = next + 1;
  }
  return 0;
}

}  // namespace

InterleavedItem ScanInterleaved(const std::uint8_t* data, std::size_t held) {
  InterleavedItem item;
  if (data == nullptr || held == 0) return item;
  if (data[0] == '$') {
    if (held < 4) return item;
    // The length is big-endian: bytes 05 B4 give 1460, so 1464 bytes are consumed with the frame
    // head.
    const std::size_t length = (std::size_t{data[2]} << 8) | data[3];
    if (held < 4 + length) return item;
    item.kind = InterleavedKind::kPacket;
    item.channel = data[1];
    item.offset = 4;
    item.length = length;
    item.consumed = 4 + length;
    return item;
  }
  const std::size_t end = FindHeaderEnd(data, held < kMaxInterleavedReplyHeader ? held : kMaxInterleavedReplyHeader);
  if (end == 0) {
    if (held >= kMaxInterleavedReplyHeader) item.kind = InterleavedKind::kBad;
    return item;
  }
  const std::int64_t body = ContentLength(data, end);
  // Checked before the casts to an unsigned size below.
  if (!IsAcceptablePeerLength(body)) {
    item.kind = InterleavedKind::kBad;
    return item;
  }
  // The end lies within the held bytes, so this subtraction cannot wrap.
  if (held - end < static_cast<std::size_t>(body)) return item;
  item.kind = InterleavedKind::kReply;
  item.consumed = end + static_cast<std::size_t>(body);
  return item;
}

}  // namespace tunnel

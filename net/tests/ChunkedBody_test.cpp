// CChunkedDecoder: the body of chunked answers in every split of the raw bytes, and the framing
// it refuses.
#include "net/ChunkedBody.h"
#include "net/SocketHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Status = CChunkedDecoder::Status;

// The raw bytes decoded in pieces of `step` bytes (0: all at once).
std::string Decode(const std::string& raw, std::size_t step, Status* status) {
  // One decoder serves all the pieces, because a size line, a CR LF or a chunk's data may begin in
  // one piece and end in the next.
  CChunkedDecoder decoder;
  std::string out;
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t n = step == 0 ? raw.size() : std::min(step, raw.size() - at);
    // Decode rewrites the buffer it is given: it moves the body bytes to the front and returns
    // their number. Each piece is therefore a copy, and only the returned count is appended.
    std::string piece = raw.substr(at, n);
    out.append(piece.data(), decoder.Decode(piece.data(), piece.size()));
    at += n;
  }
  *status = decoder.GetStatus();
  return out;
}

TEST(ChunkedDecoder, BodyInEverySplit) {
  struct Case {
    const char* name;
    std::string raw, body;
    Status status;
  };
  // Sizes are hexadecimal. 1000001 is 16777217, just over the cap. 10000000000000001 is 2^64 + 1,
  // which would become 1 in 64 bits and let the x through as data. Body bytes decoded before an
  // error are still returned, as in "ab".
  const Case cases[] = {
      {"plain", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", Status::kEnded},
      {"upper_hex_and_leading_zeros", "00A\r\n0123456789\r\n0\r\n\r\n", "0123456789", Status::kEnded},
      {"extensions_and_blanks", "3 ;a=b;c\r\nabc\r\n2;x=\"q\"\r\nde\r\n0;end\r\n\r\n", "abcde", Status::kEnded},
      {"trailers", "2\r\nok\r\n0\r\nX-One: 1\r\nX-Two: 2\r\n\r\n", "ok", Status::kEnded},
      {"lone_line_feeds", "2\nok\n0\n\n", "ok", Status::kEnded},
      {"bytes_after_the_end_dropped", "1\r\na\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", "a", Status::kEnded},
      {"not_ended_yet", "4\r\nabcd\r\n3\r\nef", "abcdef", Status::kBody},
      {"crlf_inside_data", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n", Status::kEnded},
      {"no_digits", "\r\nabc\r\n", "", Status::kMalformed},
      {"not_hex", "g\r\nabc\r\n", "", Status::kMalformed},
      {"junk_after_digits", "3x\r\nabc\r\n", "", Status::kMalformed},
      {"data_longer_than_its_size", "2\r\nabc\r\n", "ab", Status::kMalformed},
      {"cr_without_lf", "2\r\nab\r\r\n", "ab", Status::kMalformed},
      {"over_the_cap", "1000001\r\n", "", Status::kTooLong},
      {"wraps_64_bits", "10000000000000001\r\nx", "", Status::kTooLong},
      {"size_line_without_end", "1;" + std::string(20000, 'e'), "", Status::kMalformed},
  };
  for (const Case& c : cases) {
    // Small steps cut through digits, line ends and data, and the result must not depend on where.
    for (const std::size_t step : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(7)}) {
      SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(step));
      Status status{};
      EXPECT_EQ(Decode(c.raw, step, &status), c.body);
      EXPECT_EQ(status, c.status);
    }
  }
}

TEST(ChunkedDecoder, LargestChunkAccepted) {
  char text[32];
  // Printed in hexadecimal, as a size line needs it.
  std::snprintf(text, sizeof text, "%llx\r\n", static_cast<unsigned long long>(kMaxPeerLength));
  std::string raw = text;
  CChunkedDecoder decoder;
  // Only a size line was given, so there are no body bytes yet and the decoder waits for the data.
  EXPECT_EQ(decoder.Decode(raw.data(), raw.size()), 0u);
  EXPECT_EQ(decoder.GetStatus(), Status::kBody);
}

}  // namespace

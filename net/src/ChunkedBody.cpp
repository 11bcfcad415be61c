/*
 * Strips the framing from an HTTP chunked body in place: data bytes move to the front of the
 * caller's buffer and their number is returned. The position is kept in the decoder's members, so
 * a size line, a chunk or a trailer may be split between calls. Size line, data and line break
 * repeat until a chunk of size 0, after which trailer lines run up to an empty line. Once the
 * status leaves kBody, Decode consumes nothing more until Reset().
 */
#include "net/ChunkedBody.h"

#include "net/SocketHelpers.h"

#include <algorithm>
#include <cstring>

namespace {

// A size line (with its extensions) and all trailer lines together are bounded like an answer
// header, so that a peer cannot keep the reader inside one line for ever.
constexpr std::size_t kMaxLineBytes = 10240;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void CChunkedDecoder::Reset() { *this = CChunkedDecoder(); }

// Example: "5\r\nhello\r\n0\r\n\r\n" returns 5, with "hello" in front and the status kEnded. Data
// decoded before a failure is still counted.
std::size_t CChunkedDecoder::Decode(char* bytes, std::size_t size) {
  std::size_t out = 0, at = 0;
  while (at < size && m_status == Status::kBody) {
    if (m_state == State::kData) {
      const std::size_t run = static_cast<std::size_t>(
          std::min<std::int64_t>(m_size, static_cast<std::int64_t>(size - at)));
      // Source and target can overlap, hence memmove.
      if (out != at) std::memmove(bytes + out, bytes + at, run);
      out += run;
      at += run;
      m_size -= static_cast<std::int64_t>(run);
      // m_size is 0 at this point, which the next size line relies on when it adds up its digits.
      if (m_size == 0) m_state = State::kDataReturn;
      continue;
    }
    const char c = bytes[at++];
    // Taken before the switch changes the state, so that the end of a size line can be recognised
    // below.
    const bool lineState = m_state == State::kSize || m_state == State::kSizeBlanks ||
                           m_state == State::kExtension || m_state == State::kSizeLineFeed;
    if (lineState && ++m_lineBytes > kMaxLineBytes) {
      Fail(Status::kMalformed);
      break;
    }
    switch (m_state) {
      case State::kSize: {
        const int digit = HexValue(c);
        if (digit >= 0) {
          m_size = m_size * 16 + digit;
          ++m_digits;
          // Checked after each digit, so a long number stops at the first digit beyond the limit.
          // "1a" gives 1 * 16 + 10 = 26.
          if (m_size > kMaxPeerLength) Fail(Status::kTooLong);
          break;
        }
        if (m_digits == 0) {
          Fail(Status::kMalformed);
          break;
        }
        if (c == ' ' || c == '\t') m_state = State::kSizeBlanks;
        else if (c == ';') m_state = State::kExtension;
        else if (c == '\r') m_state = State::kSizeLineFeed;
        else if (c == '\n') m_state = State::kData;
        else Fail(Status::kMalformed);
        break;
      }
      case State::kSizeBlanks:
        if (c == ';') m_state = State::kExtension;
        else if (c == '\r') m_state = State::kSizeLineFeed;
        else if (c == '\n') m_state = State::kData;
        else if (c != ' ' && c != '\t') Fail(Status::kMalformed);
        break;
      case State::kExtension:
        if (c == '\r') m_state = State::kSizeLineFeed;
        else if (c == '\n') m_state = State::kData;
        break;
      case State::kSizeLineFeed:
        if (c == '\n') m_state = State::kData;
        else Fail(Status::kMalformed);
        break;
      case State::kDataReturn:
        if (c == '\r') m_state = State::kDataLineFeed;
        else if (c == '\n') m_state = State::kSize;
        else Fail(Status::kMalformed);
        break;
      case State::kDataLineFeed:
        if (c == '\n') m_state = State::kSize;
        else Fail(Status::kMalformed);
        break;
      case State::kTrailerStart:
      case State::kTrailer:
        // Never reset between lines, so the limit covers the trailer as a whole.
        if (++m_trailerBytes > kMaxLineBytes) {
          Fail(Status::kMalformed);
          break;
        }
        if (c == '\n') {
          if (m_state == State::kTrailerStart) m_status = Status::kEnded;  // the empty line
          m_state = State::kTrailerStart;
        } else if (c != '\r' || m_state == State::kTrailer) {
          m_state = State::kTrailer;
        }
        break;
      case State::kData:
        break;
    }
    if (m_status != Status::kBody) break;
    if (m_state == State::kData && lineState) {
      // A size line has ended.
      m_lineBytes = 0;
      m_digits = 0;
      if (m_size == 0) m_state = State::kTrailerStart;  // the last chunk
    }
  }
  return out;
}

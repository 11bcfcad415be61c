// The decoder of HTTP chunked transfer coding under the socket readers: chunk sizes in
// hexadecimal, chunk extensions and trailer lines skipped, every size held to kMaxPeerLength.
// It works in place on the bytes as they arrive, in any split, so that a reader sees the body
// bytes only.
#pragma once

#include <cstddef>
#include <cstdint>

class CChunkedDecoder {
 public:
  enum class Status {
    kBody,       // more body bytes may follow
    kEnded,      // the last chunk and its trailer lines were read; later bytes are dropped
    kMalformed,  // a size line, a chunk end or a trailer that is not chunked coding
    kTooLong,    // a chunk size above kMaxPeerLength
  };

  void Reset();
  // Decodes `size` raw bytes at `bytes`: the body bytes among them move to the front, and their
  // count comes back. After an end or a failure nothing more is taken (0).
  std::size_t Decode(char* bytes, std::size_t size);
  Status GetStatus() const { return m_status; }
  bool Failed() const { return m_status == Status::kMalformed || m_status == Status::kTooLong; }

 private:
  enum class State { kSize, kSizeBlanks, kExtension, kSizeLineFeed, kData, kDataReturn, kDataLineFeed, kTrailerStart, kTrailer };

  void Fail(Status status) { m_status = status; }

  State m_state = State::kSize;
  Status m_status = Status::kBody;
  std::int64_t m_size = 0;        // the size being read, then the chunk bytes still to come
  int m_digits = 0;               // hexadecimal digits of the size line so far
  std::size_t m_lineBytes = 0;    // bytes of the current size or trailer line (bounded)
  std::size_t m_trailerBytes = 0; // bytes of all trailer lines (bounded)
};

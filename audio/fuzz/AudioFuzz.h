// Fuzz entries of the audio readers. The first input byte chooses the read sizes (a seed of a
// small generator), the rest is the stream.
//   FuzzWva100: the x-wva-100 reader; every block has 80 bytes.
//   FuzzAacCutter: the AAC unit cutter; the bytes delivered and kept add up to the bytes fed.
//   FuzzTeliAudioUnits: the Teli audio unit reader over one buffer, filled read by read.
//   The reply readers of the audio senders: AudioOutFuzz.h.
//   FuzzAudioParts: the multipart audio part reader over a loopback connection (first line the
//     boundary), ReadPart until it gives nothing, then the plain reader.
// A crash, a read or write outside a buffer, a broken invariant or a hang is a failure.
#pragma once

#include "AudioOutFuzz.h"
#include "SocketFuzz.h"
#include "audio/HttpAudioFramings.h"
#include "httpaudioin/AudioInThread.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace audiofuzz {

// Read sizes 1 to 97 from a small generator seeded by the first byte.
class CReadSizes {
 public:
  explicit CReadSizes(std::uint8_t seed) : m_state(seed * 2654435761u + 1) {}
  std::size_t Next() {
    m_state = m_state * 1103515245u + 12345u;
    return 1 + (m_state >> 16) % 97;
  }

 private:
  std::uint32_t m_state;
};

template <class Reader>
std::size_t FeedInReads(Reader& reader, const std::uint8_t* data, std::size_t size, std::uint8_t seed,
                        std::size_t* delivered) {
  CReadSizes sizes(seed);
  std::size_t at = 0, blocks = 0;
  while (at < size) {
    const std::size_t n = std::min(sizes.Next(), size - at);
    // Each read in a buffer of its own, so that a read past it is seen.
    std::vector<std::uint8_t> read(data + at, data + at + n);
    reader.Read(read.data(), read.size(), [&](const std::uint8_t*, std::size_t length) {
      *delivered += length;
      ++blocks;
    });
    at += n;
  }
  return blocks;
}

inline void FuzzWva100(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  audio::CWva100Reader reader;
  std::size_t delivered = 0;
  const std::size_t blocks = FeedInReads(reader, data + 1, size - 1, data[0], &delivered);
  if (delivered != blocks * audio::kWvaAudioBytes) __builtin_trap();
}

inline void FuzzAacCutter(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  audio::CAacUnitCutter cutter;
  std::size_t delivered = 0;
  FeedInReads(cutter, data + 1, size - 1, data[0], &delivered);
  if (delivered + cutter.PendingBytes() != size - 1) __builtin_trap();  // nothing lost, nothing twice
}

inline void FuzzTeliAudioUnits(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  CReadSizes sizes(data[0]);
  std::vector<std::uint8_t> buffer(4096);
  audio::CTeliAudioUnitReader reader;
  std::size_t held = 0, at = 1;
  for (int turn = 0; turn < 100000; ++turn) {
    std::unique_ptr<std::uint8_t[]> payload;
    int length = 0;
    using R = audio::CTeliAudioUnitReader::Result;
    const R result = reader.Take(buffer.data(), held, payload, length);
    if (held > buffer.size()) __builtin_trap();
    if (result == R::kUnit) {
      if (!payload || length <= 0) __builtin_trap();
      continue;
    }
    if (result != R::kNeedMore || at >= size) return;
    const std::size_t n = std::min({sizes.Next(), size - at, buffer.size() - held});
    if (n == 0) return;  // a buffer full of one unit's header-less bytes cannot happen: held < 20
    std::memcpy(buffer.data() + held, data + at, n);
    held += n;
    at += n;
  }
}

inline void FuzzAudioParts(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::size_t line = 0;
  while (line < size && line < 80 && text[line] != '\n') ++line;
  CAudioInThread::CAudioInSocket socket;
  const std::size_t from = line < size ? line + 1 : size;
  const int peer = netfuzz::Feed(socket, text + from, size - from);
  if (peer < 0) return;
  socket.SetResponseReady(1);
  // The boundary as the answer header would give it.
  const std::string header = "multipart/x-mixed-replace;boundary=" + std::string(text, line);
  if (CAudioInThread::CAudioInSocket::BoundaryOf(header).empty()) {
    socket.Close();
    ::close(peer);
    return;
  }
  socket.m_bBoundaryData = line % 2 == 0;
  socket.SetBoundary(CAudioInThread::CAudioInSocket::BoundaryOf(header));
  for (int part = 0; part < 64; ++part) {
    int length = 0;
    if (!socket.ReadAudioData(length)) break;
    if (length <= 0) __builtin_trap();
  }
  socket.Close();
  ::close(peer);
}

// Seeds: each a stream of its reader, the first byte the read-size seed.
inline std::vector<std::string> Wva100Seeds() {
  std::string chunk = "56\r\n\x02";
  chunk += std::string(5, '\0') + std::string(80, 'a') + "\r\n";
  return {"\x01" + chunk + chunk + chunk, "\x07xx" + chunk.substr(40) + chunk + "6\r\n\x09\x00\x00\x00\x00\x01\r\n",
          "\x03" + chunk.substr(0, 50)};
}

inline std::vector<std::string> AacSeeds() {
  std::string unit = std::string("\x00\x10\x01\x40", 4) + std::string(40, 'u');
  return {"\x02" + unit + unit, std::string("\x05\x00\x10\x00\x00", 5) + unit, "\x09" + unit.substr(0, 3),
          std::string("\x04\xff\xff\xff\xff", 5) + unit};
}

inline std::string TeliSeedUnit(int type, const std::string& payload, int headerLength = 20) {
  const std::uint32_t word = 0xFE000001u | (static_cast<std::uint32_t>(payload.size()) << 1);
  std::string unit = "3297";
  unit += static_cast<char>(headerLength);
  unit += static_cast<char>(type);
  unit += std::string("\x01\x58\x00\x80\x00\x00", 6);
  for (int i = 0; i < 4; ++i) unit += static_cast<char>(word >> (8 * i));
  unit += std::string("\x00\x80\x20\x00", 4);
  return unit + payload;
}

inline std::vector<std::string> TeliSeeds() {
  return {"\x01" + TeliSeedUnit(5, "audio") + TeliSeedUnit(4, "pict") + TeliSeedUnit(5, std::string(300, 'x')),
          "\x02" "Audio is off", "\x03garbage" + TeliSeedUnit(5, "a"), "\x04" + TeliSeedUnit(5, "ab", 24),
          "\x05" + TeliSeedUnit(5, "")};
}

inline std::vector<std::string> AudioPartSeeds() {
  return {"--b\n--b\r\nContent-Length: 3\r\n\r\nabc\r\n--b\r\n\r\nxyz\r\n--b\r\n",
          "--b\n--b\r\nContent-Length: 0\r\nx-permission=output:disable;\r\n\r\n",
          "--bb\n--bb\r\n\r\n--bb\r\n\r\nq\r\n--bb",
          "--c\n--c\r\nContent-Length: 99999999\r\n\r\n",
          "-c\n--c\r\nx: y\r\n\r\nplain bytes after the first part header --c\r\n"};
}

}  // namespace audiofuzz

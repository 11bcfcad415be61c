// Fuzz entries of the audio senders' reply readers (audio/httpaudioout). Each input is copied
// into a buffer of exactly its size, so that a read past the bytes held is seen.
//   FuzzElmoReplies: the port and upload reply bodies; a port is 0 or 1 to 65535.
//   FuzzStopSignals: the part-header scan, the first byte seeding the read sizes, the first
//     line the boundary; the bytes held never pass the buffer.
//   FuzzAxisSession: the session-record search, checked against a plain search.
//   FuzzTeliReply: the camera's text, never longer than the bytes and free of zero bytes.
#pragma once

#include "httpaudioout/AudioOutText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace audiofuzz {

inline void FuzzElmoReplies(const std::uint8_t* data, std::size_t size) {
  std::vector<char> body(data, data + size);
  const int port = audioout::ParseElmoPort(body.data(), body.size());
  if (port < 0 || port > 65535) std::abort();
  audioout::IsElmoUploadSuccess(body.data(), body.size());
}

inline void FuzzStopSignals(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  std::uint32_t state = data[0] * 2654435761u + 1;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t line = rest.find('\n');
  const std::string boundary = line == std::string::npos ? std::string() : rest.substr(0, std::min<std::size_t>(line, 70));
  const std::string stream = line == std::string::npos ? rest : rest.substr(line + 1);
  audioout::CStopSignalScanner scanner;
  std::size_t at = 0;
  while (at < stream.size()) {
    state = state * 1103515245u + 12345u;
    const std::size_t n = std::min<std::size_t>(1 + (state >> 16) % 300, stream.size() - at);
    std::vector<char> read(stream.begin() + static_cast<std::ptrdiff_t>(at),
                           stream.begin() + static_cast<std::ptrdiff_t>(at + n));
    scanner.Add(read.data(), read.size(), boundary);
    if (scanner.Held() >= audioout::CStopSignalScanner::kCapacity) std::abort();
    at += n;
  }
}

inline void FuzzAxisSession(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> body(data, data + size);
  static const std::uint8_t kRecord[7] = {0x0D, 0x0A, 0x36, 0x0D, 0x0A, 0x09, 0x00};
  bool built = false;
  std::uint8_t table[256];
  const std::uint8_t* found = audioout::FindBytes7(body.size(), built, kRecord, table, body.data());
  const auto plain = std::search(body.begin(), body.end(), kRecord, kRecord + 7);
  const std::uint8_t* expected = plain == body.end() ? nullptr : body.data() + (plain - body.begin());
  if (found != expected) std::abort();
  const auto session = audioout::FindAxisSession(body.data(), body.size());
  if (session.has_value() != (expected != nullptr && expected + 11 <= body.data() + body.size())) std::abort();
}

inline void FuzzTeliReply(const std::uint8_t* data, std::size_t size) {
  std::vector<char> reply(data, data + size);
  const std::string text = audioout::TeliReplyText(reply.data(), reply.size());
  if (text.size() > size || text.find('\0') != std::string::npos) std::abort();
}

inline std::vector<std::string> ElmoReplySeeds() {
  return {"<s_audport><port>80</port></s_audport>", "<audup><return>success</return></audup>",
          "<s_audport><port>70000</port></s_audport>", "<s_audport><port>", ""};
}
inline std::vector<std::string> StopSignalSeeds() {
  return {"\x05--cam\n--cam\r\nx-Control=Start\r\n\r\nbody--cam\r\nx-Control=Stop\r\n\r\n",
          "\x11\n--x\r\nx-Permission=Output:Enable;Input:Disable\r\n\r\n", "\x20--b\n--b\r\nx-Control=",
          std::string("\x01\n") + std::string(9000, 'a')};
}
inline std::vector<std::string> AxisSessionSeeds() {
  return {std::string("ab\r\n6\r\n\x09\x00\x00\x00\x01\x00", 13), std::string("\r\n6\r\n\x09\x00\xFF", 8),
          std::string("\r\n6\r\n\x09", 6), "no record here"};
}
inline std::vector<std::string> TeliReplySeeds() {
  return {"Audio is busy", std::string("Busy\0tail", 9), ""};
}

}  // namespace audiofuzz

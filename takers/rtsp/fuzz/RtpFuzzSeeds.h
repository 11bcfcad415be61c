// The seeds of rtp_fuzz and rtcp_fuzz, built here (the seed programs write them, the tests
// replay them): H.264 units of every packetisation, MPEG-4 frames, malformed headers; sender
// and receiver reports, compounds with SDES and BYE, cut lengths.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace rtpfuzz {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}

inline Bytes Rtp(unsigned sequence, std::uint32_t timestamp, std::initializer_list<std::uint8_t> payload,
                 std::uint8_t first = 0x80) {
  Bytes b{first, 96};
  Put16(b, sequence);
  Put32(b, timestamp);
  Put32(b, 0x11223344);
  b.insert(b.end(), payload);
  return b;
}

inline Bytes SenderReport(std::uint32_t ssrc, std::uint32_t rtpTimestamp) {
  Bytes b{0x80, 200, 0, 6};
  Put32(b, ssrc);
  Put32(b, 3900000000u);
  Put32(b, 0x80000000u);
  Put32(b, rtpTimestamp);
  Put32(b, 10);
  Put32(b, 1000);
  return b;
}

inline Bytes Compound(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One rtp_fuzz input: the session byte, then each datagram with its header.
inline Bytes RtpInput(bool h264, std::initializer_list<std::pair<bool, Bytes>> datagrams) {
  Bytes input{static_cast<std::uint8_t>(h264 ? 1 : 0)};
  for (const auto& [rtcp, d] : datagrams) {
    Put16(input, static_cast<unsigned>(d.size()) | (rtcp ? 0x8000u : 0u));
    input.insert(input.end(), d.begin(), d.end());
  }
  return input;
}

inline std::vector<Bytes> RtcpSeeds() {
  const Bytes sr = SenderReport(0x01020304, 9000);
  Bytes rr{0x81, 201, 0, 7};
  Put32(rr, 0x0A0B0C0D);
  Put32(rr, 0x01020304);
  rr.resize(32, 0);
  Bytes sdes{0x81, 202, 0, 2};
  Put32(sdes, 0x01020304);
  sdes.insert(sdes.end(), {1, 2, 'c', 'a'});
  Bytes bye{0x81, 203, 0, 1};
  Put32(bye, 0x01020304);
  Bytes app{0x80, 204, 0, 2};
  Put32(app, 0x01020304);
  app.insert(app.end(), {'n', 'a', 'm', 'e'});
  return {sr,
          rr,
          Compound({sr, sdes, bye}),
          Compound({rr, sdes}),
          Compound({sr, app, bye}),
          Bytes(sr.begin(), sr.begin() + 20),
          Compound({sr, Bytes{0x81, 203, 0, 9, 0, 0, 0, 1}}),
          Bytes{0x80, 200, 0xFF, 0xFF}};
}

inline std::vector<Bytes> RtpSeeds() {
  const Bytes sr = SenderReport(0x11223344, 3000);
  return {
      // H.264: a single unit, STAP-A with SPS, PPS and IDR, FU-A in three packets, then the next frame.
      RtpInput(true, {{false, Rtp(1, 3000, {0x67, 0x42, 0x00, 0x1E})},
                      {false, Rtp(2, 3000, {0x78, 0, 2, 0x68, 0xCE, 0, 3, 0x65, 0x88, 0x84})},
                      {false, Rtp(3, 3000, {0x7C, 0x85, 0xA1, 0xA2})},
                      {false, Rtp(4, 3000, {0x7C, 0x05, 0xB1})},
                      {false, Rtp(5, 3000, {0x7C, 0x45, 0xC1})},
                      {true, sr},
                      {false, Rtp(6, 6000, {0x41, 0x9A, 0x01})},
                      {false, Rtp(7, 9000, {0x41, 0x9A, 0x02})}}),
      // H.264: a lost FU-A start, a start while open, STAP-A sizes past the end, types 25 to 29.
      RtpInput(true, {{false, Rtp(1, 3000, {0x7C, 0x05, 0xB1})},
                      {false, Rtp(2, 3000, {0x7C, 0x85, 0xA1})},
                      {false, Rtp(3, 3000, {0x7C, 0x81, 0xD1})},
                      {false, Rtp(4, 3000, {0x78, 0, 9, 0x68})},
                      {false, Rtp(5, 3000, {0x79, 0x7A, 0x7B, 0x7D})},
                      {false, Rtp(6, 6000, {0x65})}}),
      // MPEG-4: a VOL and a VOP in two packets, then the next frame; CSRCs and an extension.
      RtpInput(false, {{false, Rtp(1, 3000, {0, 0, 1, 0xB0, 1, 0, 0, 1, 0x20})},
                       {false, Rtp(2, 3000, {0, 0, 1, 0xB6, 0x10})},
                       {false, Rtp(3, 6000, {9, 9, 9, 9, 0, 0, 1, 0xB6, 0x50}, 0x81)},
                       {false, Rtp(4, 9000, {0xBE, 0xDE, 0, 1, 7, 7, 7, 7, 0, 0, 1, 0xB6}, 0x90)},
                       {false, Rtp(5, 12000, {0, 0, 1, 0xB6})}}),
      // Malformed headers, a sequence wrap, a timestamp jump, an empty datagram.
      RtpInput(false, {{false, Bytes{0x80, 96, 0}},
                       {false, Rtp(65535, 3000, {1})},
                       {false, Rtp(0, 6000, {2})},
                       {false, Rtp(1, 6000, {}, 0x8F)},
                       {false, Rtp(2, 6000, {0xBE, 0xDE, 0, 50}, 0x90)},
                       {false, Rtp(3, 6000, {1}, 0x40)},
                       {false, Bytes{}},
                       {false, Rtp(4, 0x80000000u, {3})},
                       {false, Rtp(5, 0x80000000u + 3000, {4})}}),
  };
}

}  // namespace rtpfuzz

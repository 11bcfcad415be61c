// Fuzz entries of the RTP session: datagrams through OnPacket and GetFrame (H.264 and MPEG-4
// sessions), and RTCP compounds through ParseRtcp and the report block. A crash, a read
// outside the input or a hang is a failure.
//
// rtp input: byte 0 chooses the session (bit 0: H.264); then datagrams, each a 16-bit
// big-endian header (bit 15: RTCP, bits 0-14: length) and that many bytes (cut at the end).
#pragma once

#include "rtsp/RtspSession.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtpfuzz {

inline void FuzzRtp(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  CRtspSession session({}, "trackID=0", 96, 90000);
  double now = 1.7e9;
  session.SetClock([&now] { return now += 0.001; });
  session.Open((data[0] & 1) != 0, nullptr, false, 0);
  session.SetKeepBufferLimit(1 << 20);
  std::vector<std::uint8_t> unit;
  std::size_t at = 1;
  while (size - at >= 2) {
    const int header = (data[at] << 8) | data[at + 1];
    at += 2;
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(header & 0x7FFF), size - at);
    // Each datagram in a buffer of its own size, so that a read past it is seen.
    const std::vector<std::uint8_t> datagram(data + at, data + at + length);
    at += length;
    session.OnPacket(datagram.empty() ? nullptr : datagram.data(), static_cast<int>(datagram.size()),
                     (header & 0x8000) ? CRtspSession::kSelectorRtcp : CRtspSession::kSelectorRtp);
    while (session.GetFrame(&unit)) {
    }
  }
  session.BuildReceiverReportBlock();
}

inline void FuzzRtcp(const std::uint8_t* data, std::size_t size) {
  CRtspSession session({}, "trackID=0", 96, 90000);
  session.Open(false, nullptr, false, 0);
  const std::vector<std::uint8_t> compound(data, data + size);
  session.ParseRtcp(compound.empty() ? nullptr : compound.data(), static_cast<int>(compound.size()));
  session.BuildReceiverReportBlock();
  session.BuildReceiverReportBlock();
}

}  // namespace rtpfuzz

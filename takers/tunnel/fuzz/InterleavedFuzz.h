// Fuzz entry of the interleaved reader: the input is a media-connection byte stream whose last
// byte chooses the read chunking (1 to 256 bytes). Every packet is queued and frames are taken
// with H.264 assembly on; a crash, an overread or a hang is a failure.
#pragma once

#include "tunnel/RtpOverHttpSocket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tunnelfuzz {

class CQueueingSink : public tunnel::IInterleavedSink {
 public:
  tunnel::CRtpOverHttpSocket* socket = nullptr;
  void OnInterleaved(int channel, const std::uint8_t* data, std::size_t length) override {
    if (length < 12) return;
    auto packet = std::make_unique<CRtspData>(data, static_cast<int>(length));
    packet->m_nTag = channel;
    socket->QueuePacket(std::move(packet));
  }
};

}  // namespace tunnelfuzz

inline void FuzzInterleaved(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t chunk = static_cast<std::size_t>(data[size - 1]) + 1;
  --size;
  tunnelfuzz::CQueueingSink sink;
  tunnel::CRtpOverHttpSocket socket(&sink, 1 << 20, true, false);
  sink.socket = &socket;
  socket.m_nVideoPayloadType = 96;
  std::vector<std::uint8_t> accessUnit;
  for (std::size_t at = 0; at < size; at += chunk) {
    // Each chunk in a buffer of its own size, so that a read past it is caught.
    const std::vector<std::uint8_t> piece(data + at, data + std::min(size, at + chunk));
    socket.ReadInterleaved(piece.data(), piece.size());
    while (socket.GetFrame(&accessUnit)) {
    }
  }
}

// The readers of what the P2P kit hands the bridge, fed arbitrary bytes: the first byte picks
// the frame-information reader or the camera-answer handling (kept size, channel list).
#pragma once

#include "p2p/FrameInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline void FuzzP2PBytes(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return;
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const int restSize = static_cast<int>(size - 1);
  if ((data[0] & 1) == 0) {
    p2p::FrameFormat format;
    if (p2p::ReadFrameInfo(rest, restSize, format)) {
      if (format.channels < 1 || format.channels > 2 || p2p::SampleRateOfIndex(0) != 8000) std::abort();
    }
    return;
  }
  const int kept = p2p::KeptAnswerSize(restSize);
  if (kept < 0 || kept > p2p::kMaxAnswerSize || kept > restSize) std::abort();
  if (data[0] & 2) {
    const auto channels = p2p::ExtraChannelsOfList(rest, kept);
    if (channels.size() > static_cast<std::size_t>(p2p::kChannelsPerSession - 1)) std::abort();
  }
}

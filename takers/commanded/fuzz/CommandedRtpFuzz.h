// Fuzz entry of the commanded sessions' datagram reading: the input is cut into datagrams by
// a leading byte each (its length, the next byte's low bit choosing RTP or RTCP); every RTP
// datagram goes through both sessions' OnPacket, every RTCP one through the Sx ParseRtcp, and
// the frames are taken after each. Frames must hold only payload bytes of the input.
#pragma once

#include "commanded/CommandedSession.h"
#include "commanded/SxSession.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace commandedfuzz {

inline void FuzzCommandedRtp(const std::uint8_t* data, std::size_t size) {
  panasonic::CRtspSession commanded(90000);
  panasonicsx::CRtspSession sx(90000);
  sx.Open(false, "127.0.0.1", 5000, true, 0, nullptr);  // no sockets: datagrams come from here
  commanded.SetClock([] { return 1700000000.0; });
  sx.SetClock([] { return 1700000000.0; });
  std::string sprop, sxSprop;
  std::vector<std::uint8_t> unit, buffer;
  std::size_t offset = 0, total = 0;
  while (offset + 2 <= size) {
    const std::size_t length = data[offset];
    const bool rtcp = data[offset + 1] & 1;
    offset += 2;
    const std::size_t n = std::min(length, size - offset);
    const std::vector<std::uint8_t> datagram(data + offset, data + offset + n);  // exact copy
    offset += n;
    total += n;
    const std::uint8_t* bytes = datagram.empty() ? nullptr : datagram.data();
    if (rtcp) {
      sx.ParseRtcp(bytes, static_cast<int>(n));
    } else {
      commanded.OnPacket(bytes, static_cast<int>(n));
      sx.OnPacket(bytes, static_cast<int>(n));
    }
    while (auto frame = commanded.GetFrame(&sprop, &unit))
      if (frame->data.empty() || frame->data.size() > total) std::abort();
    while (auto frame = sx.GetFrame(&sxSprop, &buffer))
      if (frame->data.empty() || frame->data.size() > total) std::abort();
    if (buffer.size() > total) std::abort();
  }
}

}  // namespace commandedfuzz

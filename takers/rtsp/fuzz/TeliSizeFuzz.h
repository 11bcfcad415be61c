// Fuzz entry of the Teli picture-size reply: the bytes as the reply body (at most 250, as the
// query reads them), through the width and height reading with the keys of the cameras' models.
#pragma once

#include "rtsp/RtspMulticastThread.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rtspfuzz {

inline void FuzzTeliSize(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  // The first byte picks the end key; the rest is the body.
  static const char* const kEnds[] = {"", ";", "\r\n", "&"};
  const std::string end = kEnds[data[0] % 4];
  const std::string body(reinterpret_cast<const char*>(data + 1), std::min<std::size_t>(size - 1, 250));
  int width = -1, height = -1;
  if (CRtspMulticastThread::ReadPictureSize(body, "width=", "&height=", end, width, height) &&
      (width <= 0 || height <= 0))
    __builtin_trap();  // a success always gives both numbers above 0
}

}  // namespace rtspfuzz

// Fuzz entry of the MPEG-4 frame scan: ScanMpeg4Frame and the header and intra tests over an
// exact copy of the input, whose offsets must stay inside it.
#pragma once

#include "media/Mpeg4Frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

inline void FuzzMpeg4Frame(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  MyCamera::Mpeg4FrameInfo info;
  const bool vop = MyCamera::ScanMpeg4Frame(bytes.data(), bytes.size(), info);
  const auto inside = [&](std::int32_t offset, std::int32_t length) {
    return offset >= 0 && length >= 0 && std::size_t(offset) + std::size_t(length) <= bytes.size();
  };
  if (!inside(info.vosOffset, info.vosLength) || !inside(info.govOffset, info.govLength) ||
      !inside(info.userDataOffset, info.userDataLength) || !inside(info.vopOffset, 0))
    std::abort();
  if (vop && std::size_t(info.vopOffset) + 4 > bytes.size()) std::abort();
  MyCamera::IsMpeg4HeaderStart(bytes.data(), bytes.size());
  if (MyCamera::IsMpeg4IntraFrame(bytes.data(), bytes.size()) && !vop) std::abort();
}

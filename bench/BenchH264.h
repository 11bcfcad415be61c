// H.264 pieces of the benchmarks: the NAL units of a stream for comparing an acquisition with
// a peer's copy, start codes found with the media library's search.
#pragma once

#include "media/h264.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

using H264Bytes = std::vector<std::uint8_t>;

// The NAL units of an Annex B stream, each without the zero bytes that trail it, parameter
// sets and access-unit delimiters left out.
inline std::vector<H264Bytes> NalUnits(const H264Bytes& stream) {
  std::vector<std::size_t> codes, starts;  // where each start code begins, the byte after it
  std::size_t from = 0, offset = 0;
  int length = 0;
  while (from < stream.size() && FindH264StartCode(stream.data() + from, stream.size() - from, offset, length)) {
    codes.push_back(from + offset);
    starts.push_back(from + offset + static_cast<std::size_t>(length));
    from = starts.back();
  }
  std::vector<H264Bytes> units;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::size_t end = k + 1 < starts.size() ? codes[k + 1] : stream.size();
    while (end > starts[k] && stream[end - 1] == 0) --end;
    if (end <= starts[k]) continue;
    const int type = stream[starts[k]] & 0x1F;
    if (type == 7 || type == 8 || type == 9) continue;
    units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                       stream.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return units;
}

}  // namespace bench

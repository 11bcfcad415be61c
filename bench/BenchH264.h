// H.264 pieces of the benchmarks: the camera-like input clip of the decode benchmarks with its
// access units, and the NAL units of a stream for comparing an acquisition with a peer's copy
// (start codes found with the media library's search).
#pragma once

#include "media/h264.h"

#include "BenchSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

using H264Bytes = std::vector<std::uint8_t>;

// The access units: from each delimiter's 4-byte start code to the next one.
inline std::vector<H264Bytes> SplitAtDelimiters(const H264Bytes& s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 4 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1 && (s[i + 4] & 0x1F) == 9) starts.push_back(i);
  starts.push_back(s.size());
  std::vector<H264Bytes> units;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k)
    units.emplace_back(s.begin() + std::ptrdiff_t(starts[k]), s.begin() + std::ptrdiff_t(starts[k + 1]));
  return units;
}

// The decode benchmarks' input at file: a camera-like picture (test chart with sensor noise),
// 1080p 25 fps High profile at 8 Mbit/s without B-frames, AUD-delimited as cameras send it,
// and its access units. False (reported under name) when ffmpeg could not make it.
inline bool MakeCameraClip(const char* name, const fs::path& file, int frames, std::vector<H264Bytes>& units) {
  const std::string make =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
      "-vf noise=alls=12:allf=t -frames:v " + std::to_string(frames) +
      " -c:v libx264 -preset fast -profile:v high -pix_fmt yuv420p -bf 0 -g 50 "
      "-b:v 8M -maxrate 8M -bufsize 8M -x264-params aud=1 -f h264 " + Quoted(file);
  if (!Run(make)) {
    std::fprintf(stderr, "%s: ffmpeg could not make the input\n", name);
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  units = SplitAtDelimiters(H264Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  return true;
}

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

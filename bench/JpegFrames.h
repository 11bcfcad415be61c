// The JPEG input and peer of the picture benchmarks: 1080p frames of ffmpeg's test chart with
// sensor noise, each compressed at quality 85 (4:2:0) by libturbojpeg, and tjbench's
// decompression rate of one of them to bottom-up BGR in memory.
#pragma once

#include "BenchSupport.h"

#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;
inline constexpr int kJpegWidth = 1920, kJpegHeight = 1080;

// count different frames, or none when ffmpeg or the compressor fails.
inline std::vector<Bytes> MakeJpegFrames(int count) {
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 "
      "-vf noise=alls=12:allf=t -frames:v " + std::to_string(count) + " -pix_fmt rgb24 -f rawvideo -";
  std::vector<Bytes> frames;
  FILE* pipe = popen(command.c_str(), "r");
  tjhandle compressor = tjInitCompress();
  if (pipe == nullptr || compressor == nullptr) {
    if (pipe != nullptr) pclose(pipe);
    if (compressor != nullptr) tjDestroy(compressor);
    return frames;
  }
  Bytes rgb(std::size_t(kJpegWidth) * kJpegHeight * 3);
  while (std::fread(rgb.data(), 1, rgb.size(), pipe) == rgb.size()) {
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(compressor, rgb.data(), kJpegWidth, 0, kJpegHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 85, 0) != 0)
      break;
    frames.emplace_back(jpeg, jpeg + size);
    tjFree(jpeg);
  }
  tjDestroy(compressor);
  if (pclose(pipe) != 0) frames.clear();
  return frames;
}

// The frame rate tjbench prints for decompressing the file to bottom-up BGR, or 0.
inline double TjbenchRate(const fs::path& file) {
  const std::string command = "tjbench " + Quoted(file) + " -bottomup -benchtime 3 -warmup 1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  double rate = 0;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const char* at = std::strstr(line, "Frame rate:");
    if (at != nullptr && std::strstr(line, "Decompress") != nullptr) rate = std::atof(at + std::strlen("Frame rate:"));
  }
  pclose(pipe);
  return rate;
}

}  // namespace bench

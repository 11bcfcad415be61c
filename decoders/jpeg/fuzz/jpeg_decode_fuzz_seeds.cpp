// Writes the seed corpus of jpeg_decode_fuzz: small JPEGs of a test pattern made with
// turbojpeg (4:2:0, 4:4:4 and grayscale, baseline and progressive, a CMYK one), a cut one and
// one followed by junk.
#include <turbojpeg.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void Put(const std::filesystem::path& dir, int& n, const Bytes& bytes) {
  std::ofstream(dir / ("seed-" + std::to_string(n++)), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Compress(int width, int height, int format, int subsampling, int flags) {
  const int channels = tjPixelSize[format];
  Bytes pixels(std::size_t(width) * std::size_t(height) * std::size_t(channels));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 37) ^ (i >> 5));
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  Bytes out;
  if (handle && tjCompress2(handle, pixels.data(), width, 0, height, format, &jpeg, &size, subsampling, 80, flags) == 0)
    out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  if (handle) tjDestroy(handle);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  int n = 0;
  const Bytes baseline = Compress(37, 23, TJPF_RGB, TJSAMP_420, 0);
  Put(dir, n, baseline);
  Put(dir, n, Compress(16, 16, TJPF_RGB, TJSAMP_444, TJFLAG_PROGRESSIVE));
  Put(dir, n, Compress(24, 8, TJPF_GRAY, TJSAMP_GRAY, 0));
  Put(dir, n, Compress(16, 16, TJPF_CMYK, TJSAMP_444, 0));
  Put(dir, n, Bytes(baseline.begin(), baseline.begin() + static_cast<std::ptrdiff_t>(baseline.size() / 2)));
  Bytes junk = baseline;
  junk.insert(junk.end(), 16, 0xAB);
  Put(dir, n, junk);
  return 0;
}

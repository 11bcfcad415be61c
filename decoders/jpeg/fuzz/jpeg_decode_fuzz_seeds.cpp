// Writes the seed corpus of jpeg_decode_fuzz: small JPEGs of a test pattern made with
// turbojpeg (4:2:0, 4:4:4 and grayscale, baseline and progressive, a CMYK one), a cut one and
// one followed by junk.
#include "fuzzreplay/SeedCorpus.h"

#include <turbojpeg.h>

#include <filesystem>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void Put(const std::filesystem::path& dir, int& n, const Bytes& bytes) { fuzzreplay::WriteSeed(dir, n++, bytes); }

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
  const std::filesystem::path dir = fuzzreplay::CorpusFolder(argc, argv);
  if (dir.empty()) return 2;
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

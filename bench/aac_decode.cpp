// aac-decode: the AAC wavelizer on every frame of a 44.1 kHz stereo ADTS stream made by
// ffmpeg, against `ffmpeg -i SAME -f null -` on the same file (its whole run: start, read,
// decode, convert to 16 bits). Prints decoded samples (per channel) per second of each and
// their ratio.
//   bench_aac_decode [seconds of audio]     (default 300)
#include "AudioWavelizer.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/MediaConfig.h"

#include <algorithm>
#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Seconds;
using Bytes = std::vector<std::uint8_t>;
using bench::Run;
using bench::Quoted;

std::vector<Bytes> AdtsFrames(const Bytes& file) {
  std::vector<Bytes> frames;
  for (std::size_t at = 0; at + 7 <= file.size();) {
    const std::size_t length = ((file[at + 3] & 3u) << 11) | (file[at + 4] << 3) | (file[at + 5] >> 5);
    if (file[at] != 0xFF || length < 7 || at + length > file.size()) break;
    frames.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 300.0;
  const bench::TempFolder temp("aac-decode");
  if (!temp) return 1;
  const fs::path dir = temp.Path();

  // ffmpeg -f lavfi -i aevalsrc=<tones and noise per channel>:s=44100 -c:a aac -b:a 128k -f adts
  const fs::path file = dir / "clip.aac";
  if (!Run("ffmpeg -nostdin -v error -y -f lavfi -i 'aevalsrc=0.4*sin(440*2*PI*t)+0.1*(random(0)-0.5)|"
           "0.3*sin(660*2*PI*t*(1+t/100))+0.1*(random(1)-0.5):s=44100:d=" + std::to_string(seconds) +
           "' -c:a aac -b:a 128k -f adts " + Quoted(file))) {
    std::fprintf(stderr, "aac-decode: ffmpeg could not make the input\n");
    return 1;
  }
  std::ifstream in(file, std::ios::binary);
  const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::vector<Bytes> frames = AdtsFrames(bytes);
  if (frames.empty()) return 1;
  const std::uint64_t samples = std::uint64_t(frames.size()) * 1024;

  const std::string peerCommand = "ffmpeg -nostdin -v error -i " + Quoted(file) + " -f null -";
  double ours = 1e30, peer = 1e30;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    if (!Run(peerCommand)) return 1;
    peer = std::min(peer, Seconds(start));

    // The host's frames are made before the clock starts; the wavelizer takes each over.
    std::vector<std::unique_ptr<KestraLib::CBinary>> binaries;
    binaries.reserve(frames.size());
    const KestraLib::CTimeStamp now;
    for (const Bytes& f : frames)
      binaries.push_back(KestraLib::CBinary::Create(
          KestraLib::CBinaryBlockAlloc::CreateCopy(f.data(), static_cast<std::uint32_t>(f.size()), now), now));
    MyCamera::CAudioWavelizer wavelizer;
    wavelizer.Initialize({{L"ADTSHeaders", L"true"}, {L"WaveChannels", L"2"}, {L"WaveSamplesPerSec", L"44100"}},
                         KestraLib::CAudioConfig(L"AAC", L"RTP"));
    std::uint64_t pcmBytes = 0;
    start = Clock::now();
    for (auto& binary : binaries) {
      auto pcm = wavelizer.Convert(std::move(binary));
      if (pcm) pcmBytes += pcm->GetBlock()->GetSize();
    }
    ours = std::min(ours, Seconds(start));
    if (pcmBytes != samples * 4) {
      std::fprintf(stderr, "aac-decode: %llu PCM bytes for %llu samples\n", static_cast<unsigned long long>(pcmBytes),
                   static_cast<unsigned long long>(samples));
      return 1;
    }
  }
  const double oursRate = double(samples) / ours;
  const double peerRate = double(samples) / peer;
  bench::PrintResult("aac-decode", oursRate, peerRate, "samples/s");
  return 0;
}

// aac-decode: the AAC wavelizer on every frame of a 44.1 kHz stereo ADTS stream made by
// ffmpeg, against `ffmpeg -i SAME -f s16le -y /dev/null` on the same file (read, decode,
// convert to 16 bits), its start-up (the same command on the first block) taken off. Prints
// decoded samples (per channel) per second of each and their ratio; the PCM is checked
// against ffmpeg's within 1 LSB outside the timed part.
//   bench_aac_decode [seconds of audio]     (default 3000)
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
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3000.0;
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

  const std::string peerHead = "ffmpeg -nostdin -v error -i " + Quoted(file) + " ";
  const double startup = bench::BestRun(peerHead + "-frames:a 1 -f s16le -y /dev/null", 3);
  if (startup < 0) return 1;
  // One wavelizer run over every frame; with pcm, the decoded bytes are kept (outside timing).
  const auto runWavelizer = [&](Bytes* pcm, std::uint64_t& pcmBytes) {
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
    pcmBytes = 0;
    const auto start = Clock::now();
    for (auto& binary : binaries) {
      const auto block = wavelizer.Convert(std::move(binary));
      if (!block || !block->GetBlock()) continue;
      pcmBytes += block->GetBlock()->GetSize();
      if (pcm) pcm->insert(pcm->end(), block->GetBlock()->GetData(), block->GetBlock()->GetData() + block->GetBlock()->GetSize());
    }
    return Seconds(start);
  };
  double ours = 1e30, peer = 1e30;
  for (int round = 0; round < 3; ++round) {
    const double run = bench::BestRun(peerHead + "-f s16le -y /dev/null", 1);
    if (run < 0) return 1;
    peer = std::min(peer, run - startup);
    std::uint64_t pcmBytes = 0;
    ours = std::min(ours, runWavelizer(nullptr, pcmBytes));
    if (pcmBytes != samples * 4) {
      std::fprintf(stderr, "aac-decode: %llu PCM bytes for %llu samples\n", static_cast<unsigned long long>(pcmBytes),
                   static_cast<unsigned long long>(samples));
      return 1;
    }
  }
  // The PCM against ffmpeg's, within 1 LSB, outside the timed part.
  Bytes decoded;
  decoded.reserve(samples * 4);
  std::uint64_t decodedBytes = 0;
  runWavelizer(&decoded, decodedBytes);
  const fs::path reference = dir / "reference.pcm";
  if (!Run(peerHead + "-f s16le -y " + Quoted(reference))) return 1;
  std::ifstream ref(reference, std::ios::binary);
  const Bytes expected{std::istreambuf_iterator<char>(ref), std::istreambuf_iterator<char>()};
  const std::size_t compared = std::min(expected.size(), decoded.size()) / 2;
  std::size_t off = 0;
  for (std::size_t k = 0; k < compared; ++k) {
    const int a = std::int16_t(decoded[2 * k] | decoded[2 * k + 1] << 8);
    const int b = std::int16_t(expected[2 * k] | expected[2 * k + 1] << 8);
    if (std::abs(a - b) > 1) ++off;
  }
  if (compared == 0 || off > 0 || expected.size() != decoded.size())
    return bench::OutputDiffers("aac-decode", std::to_string(off) + " samples beyond 1 LSB, " +
                                                  std::to_string(expected.size()) + " bytes from ffmpeg, " +
                                                  std::to_string(decoded.size()) + " ours");
  const double oursRate = double(samples) / ours;
  const double peerRate = double(samples) / peer;
  bench::PrintResult("aac-decode", oursRate, peerRate, "samples/s");
  return 0;
}

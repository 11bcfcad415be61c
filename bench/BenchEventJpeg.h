// The event-data parser's benchmarks (event-mpeg4-jpeg, event-h264-jpeg): Parse of an
// event-data file of the camera's frames into JPEG pictures, against `ffmpeg -threads 1 -i SAME
// -c:v mjpeg -f null -` on the same stream, its start-up (the same command on one frame) taken
// off. Prints the pictures per second of each and their ratio, medians of paired rounds
// (BenchSupport.h); the last picture is checked against ffmpeg's decode of the same frame,
// outside the timed part. Each benchmark gives its codec, its encoder and the frames as its
// camera sends them.
#pragma once

#include "KestraLib/EventFeed.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"
#include "events/EventBinaryThread.h"
#include "platform/text.h"

#include "BenchPictures.h"
#include "BenchSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace eventbench {

using Bytes = std::vector<std::uint8_t>;

inline void Put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
inline void PutCode(Bytes& out, const char* code) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(code[i]));
}

// The event-data file of the frames: header list, the movh chunk of the codec, the frames and
// their index.
inline Bytes Sncf(const std::vector<Bytes>& frames, const char* codec, std::uint32_t width, std::uint32_t height) {
  Bytes out;
  PutCode(out, "RIFF");
  Put32(out, 0);
  PutCode(out, "SNCF");
  PutCode(out, "LIST");
  Put32(out, 212);
  PutCode(out, "hdrl");
  PutCode(out, "snch");
  Put32(out, 176);
  for (int i = 0; i < 4; ++i) Put32(out, 1);
  out.resize(out.size() + 160, 0);
  PutCode(out, "movh");
  Put32(out, 16);
  PutCode(out, codec);
  Put32(out, width);
  Put32(out, height);
  Put32(out, 30);
  PutCode(out, "LIST");
  const std::size_t listSize = out.size();
  Put32(out, 0);
  PutCode(out, "movi");
  const std::size_t p = out.size();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> index;
  for (const Bytes& f : frames) {
    index.emplace_back(std::uint32_t(out.size() - p), std::uint32_t(f.size()));
    PutCode(out, "00dc");
    Put32(out, std::uint32_t(f.size()));
    out.insert(out.end(), f.begin(), f.end());
  }
  const std::uint32_t n = std::uint32_t(out.size() - p + 4);
  for (int i = 0; i < 4; ++i) out[listSize + i] = std::uint8_t(n >> (8 * i));
  PutCode(out, "idx1");
  Put32(out, std::uint32_t(index.size() * 12));
  for (const auto& [offset, size] : index) {
    PutCode(out, "00dc");
    Put32(out, offset);
    Put32(out, size);
  }
  return out;
}

// Keeps the count and the last picture the parser hands over.
class CLastPicture final : public KestraLib::IEventThreadCallback {
 public:
  void OnAfterThreadStart(const KestraLib::CTimeStamp&) override {}
  void OnEnterNewEvent() override {}
  void OnAfterTakeEventBinary(int, std::unique_ptr<KestraLib::CBinary> picture) override {
    ++count;
    last = std::move(picture);
  }
  void OnUnmatchedFile(const std::wstring&) override {}
  void OnAfterTakeEventInfo(int, const KestraLib::CTimeStamp&, const KestraLib::CTimeStamp&,
                            const KestraLib::CTimeStamp&) override {}
  void OnBeforeThreadStop(const KestraLib::CTimeStamp&, const std::exception*) override {}
  std::size_t count = 0;
  std::unique_ptr<KestraLib::CBinary> last;
};

struct CEventJpegBench {
  const char* name;        // "event-mpeg4-jpeg"
  const char* codec;       // the movh code: "mpeg", "h264"
  int width, height;
  const char* streamFile;  // "clip.m4v"
  std::string encode;      // ffmpeg's encoder options and output format
  std::vector<Bytes> (*framesWithHeaders)(const Bytes& stream);  // the frames as the camera sends them
};

template <class Parser>
int RunEventJpegBench(int argc, char** argv, const CEventJpegBench& spec) {
  const char* name = spec.name;
  const int count = argc > 1 ? std::atoi(argv[1]) : 300;
  const bench::TempFolder temp(name);
  if (!temp) return 1;
  const bench::fs::path stream = temp.Path() / spec.streamFile;
  const std::string make = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
                           std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                           ":rate=30 -vf gblur=sigma=1.5 -frames:v " + std::to_string(count) + " " + spec.encode +
                           " " + bench::Quoted(stream);
  if (!bench::Run(make)) {
    std::fprintf(stderr, "%s: ffmpeg could not make the input\n", name);
    return 1;
  }
  std::ifstream in(stream, std::ios::binary);
  const std::vector<Bytes> frames = spec.framesWithHeaders(Bytes{std::istreambuf_iterator<char>(in), {}});
  if (frames.size() != std::size_t(count)) {
    std::fprintf(stderr, "%s: %zu frames in the input\n", name, frames.size());
    return 1;
  }
  const Bytes event = Sncf(frames, spec.codec, spec.width, spec.height);
  const bench::fs::path file = temp.Path() / "event.dat";

  const std::string peerHead = "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i " + bench::Quoted(stream) + " ";
  const double startup = bench::BestRun(peerHead + "-frames:v 1 -c:v mjpeg -f null -", 3);
  if (startup < 0) {
    std::fprintf(stderr, "%s: ffmpeg could not convert the input\n", name);
    return 1;
  }
  CLastPicture listener;
  const bench::PairedTimes times = bench::PairedRounds(
      [&] {
        // The parser replaces the file it decoded: each round gets a fresh copy, made untimed.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(event.data()), std::streamsize(event.size()));
        events::CEventBinaryThread owner(KestraLib::CKeyValueList(), KestraLib::CEventMotionConfig(), &listener);
        Parser parser;
        parser.owner = &owner;
        const std::wstring paths[] = {platform::Utf8ToWide(file.string())};
        listener.count = 0;
        const auto start = bench::Clock::now();
        parser.Parse(paths, 1);
        const double seconds = bench::Seconds(start);
        if (listener.count != frames.size()) {
          std::fprintf(stderr, "%s: %zu pictures of %zu frames\n", name, listener.count, frames.size());
          return -1.0;
        }
        return seconds;
      },
      [&] {
        const double run = bench::BestRun(peerHead + "-c:v mjpeg -f null -", 1);
        return run < 0 ? -1.0 : run - startup;
      });
  if (times.ours < 0 || !listener.last) return 1;
  const bench::fs::path jpeg = temp.Path() / "last.jpg";
  std::ofstream(jpeg, std::ios::binary)
      .write(reinterpret_cast<const char*>(listener.last->GetData()), std::streamsize(listener.last->GetSize()));
  const Bytes ours = bench::FfmpegPicture(jpeg, 0, temp.Path() / "ours.bgr");
  const Bytes peer = bench::FfmpegPicture(stream, count - 1, temp.Path() / "peer.bgr");
  double sum = 0;
  if (ours.size() != peer.size() || ours.empty()) return bench::OutputDiffers(name, "last picture size");
  for (std::size_t i = 0; i < ours.size(); ++i) sum += (double(ours[i]) - peer[i]) * (double(ours[i]) - peer[i]);
  const double psnr = sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(ours.size()) / sum);
  if (psnr < bench::kMinimumPsnr) return bench::OutputDiffers(name, "last picture " + std::to_string(psnr) + " dB");
  bench::PrintPairedResult(name, double(frames.size()), times, "pictures/s", 1);
  return 0;
}

}  // namespace eventbench

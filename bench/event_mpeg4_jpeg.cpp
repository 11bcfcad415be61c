// event-mpeg4-jpeg: the event-data parser's MPEG-4 branch: Parse of an event-data file of 300
// MPEG-4 Part 2 frames at 720x480 (each with the camera's text headers in user data) into
// JPEG pictures, against `ffmpeg -threads 1 -i SAME.m4v -c:v mjpeg -f null -` on the same
// frames, its start-up (the same command on one frame) taken off. Prints the pictures per
// second of each and their ratio, medians of paired rounds (BenchSupport.h); the last picture
// is checked against ffmpeg's decode of the same frame, outside the timed part.
//   bench_event_mpeg4_jpeg [frames]     (default 300)
#include "KestraLib/EventFeed.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"
#include "events/EventBinaryThread.h"
#include "events/Parser.h"
#include "platform/text.h"

#include "BenchPictures.h"
#include "BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void PutCode(Bytes& out, const char* code) { out.insert(out.end(), code, code + 4); }

// The frames of an m4v stream, each up to the next picture start code; the first carries the
// stream headers. Each gets user data with the text headers before its picture start code.
std::vector<Bytes> FramesWithHeaders(const Bytes& s) {
  std::vector<std::size_t> starts, vops;
  bool vopSeen = true;  // a frame begins at the first start code after the previous picture
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
    if (vopSeen) starts.push_back(i);
    vopSeen = s[i + 3] == 0xB6;
    if (vopSeen) vops.push_back(i);
    i += 3;
  }
  std::vector<Bytes> frames;
  for (std::size_t k = 0; k < starts.size() && k < vops.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    const std::string text = "CamTim: 2010-05-12 Wed 10:11:12\r\nTimStamp: " + std::to_string(1000 + 100 * k) +
                             "\r\nAlmEvent: 0\r\n";
    Bytes frame(s.begin() + std::ptrdiff_t(starts[k]), s.begin() + std::ptrdiff_t(vops[k]));
    frame.insert(frame.end(), {0, 0, 1, 0xB2});
    frame.insert(frame.end(), text.begin(), text.end());
    frame.insert(frame.end(), s.begin() + std::ptrdiff_t(vops[k]), s.begin() + std::ptrdiff_t(end));
    frames.push_back(std::move(frame));
  }
  return frames;
}

Bytes Sncf(const std::vector<Bytes>& frames, std::uint32_t width, std::uint32_t height) {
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
  PutCode(out, "mpeg");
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

}  // namespace

int main(int argc, char** argv) {
  const char* name = "event-mpeg4-jpeg";
  const int count = argc > 1 ? std::atoi(argv[1]) : 300;
  const bench::TempFolder temp("event-mpeg4-jpeg");
  if (!temp) return 1;
  const bench::fs::path m4v = temp.Path() / "clip.m4v";
  const std::string make =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=720x480:rate=30 "
      "-vf gblur=sigma=1.5 -frames:v " + std::to_string(count) +
      " -c:v mpeg4 -bf 0 -g 30 -b:v 3M -flags +bitexact -f m4v " + bench::Quoted(m4v);
  if (!bench::Run(make)) {
    std::fprintf(stderr, "%s: ffmpeg could not make the input\n", name);
    return 1;
  }
  std::ifstream in(m4v, std::ios::binary);
  const std::vector<Bytes> frames = FramesWithHeaders(Bytes{std::istreambuf_iterator<char>(in), {}});
  if (frames.size() != std::size_t(count)) {
    std::fprintf(stderr, "%s: %zu frames in the input\n", name, frames.size());
    return 1;
  }
  const Bytes event = Sncf(frames, 720, 480);
  const bench::fs::path file = temp.Path() / "event.dat";

  const std::string peerHead = "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i " + bench::Quoted(m4v) + " ";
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
        events::CParser parser;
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
  const Bytes peer = bench::FfmpegPicture(m4v, count - 1, temp.Path() / "peer.bgr");
  double sum = 0;
  if (ours.size() != peer.size() || ours.empty()) return bench::OutputDiffers(name, "last picture size");
  for (std::size_t i = 0; i < ours.size(); ++i) sum += (double(ours[i]) - peer[i]) * (double(ours[i]) - peer[i]);
  const double psnr = sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(ours.size()) / sum);
  if (psnr < bench::kMinimumPsnr) return bench::OutputDiffers(name, "last picture " + std::to_string(psnr) + " dB");
  bench::PrintPairedResult(name, double(frames.size()), times, "pictures/s", 1);
  return 0;
}

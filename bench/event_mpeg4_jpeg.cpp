// event-mpeg4-jpeg: the event-data parser's MPEG-4 branch: Parse of an event-data file of 300
// MPEG-4 Part 2 frames at 720x480 (each with the camera's text headers in user data) into
// JPEG pictures, against `ffmpeg -threads 1 -i SAME.m4v -c:v mjpeg -f null -` on the same
// frames, its start-up (the same command on one frame) taken off. Prints the pictures per
// second of each and their ratio, medians of paired rounds (BenchSupport.h); the last picture
// is checked against ffmpeg's decode of the same frame, outside the timed part.
//   bench_event_mpeg4_jpeg [frames]     (default 300)
#include "BenchEventJpeg.h"
#include "events/Parser.h"

namespace {

using eventbench::Bytes;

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

}  // namespace

int main(int argc, char** argv) {
  return eventbench::RunEventJpegBench<events::CParser>(
      argc, argv, {"event-mpeg4-jpeg", "mpeg", 720, 480, "clip.m4v",
                   "-c:v mpeg4 -bf 0 -g 30 -b:v 3M -flags +bitexact -f m4v", FramesWithHeaders});
}

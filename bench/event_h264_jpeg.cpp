// event-h264-jpeg: the Sx event-data parser's H.264 branch: Parse of an event-data file of 300
// H.264 pictures at 1280x720 (slices as the Sx cameras code them, a text header in an SEI unit
// before each) into JPEG pictures, against `ffmpeg -threads 1 -i SAME.h264 -c:v mjpeg -f null -`
// on the same stream, its start-up (the same command on one frame) taken off. Prints the
// pictures per second of each and their ratio, medians of paired rounds (BenchSupport.h); the
// last picture is checked against ffmpeg's decode of the same frame, outside the timed part.
//   bench_event_h264_jpeg [frames]     (default 300)
#include "BenchEventJpeg.h"
#include "events/EventFeedSx.h"

namespace {

using eventbench::Bytes;

// The pictures of an H.264 stream as the Sx cameras send them: the encoder's SEI left out, the
// slices' header bytes 0x65/0x41 rewritten to 0x25/0x21, a text header (SEI type 5) before each
// picture, the parameter sets in the first frame.
std::vector<Bytes> FramesWithHeaders(const Bytes& s) {
  std::vector<std::size_t> nals;
  for (std::size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      nals.push_back(i + 3);
      i += 2;
    }
  const auto unit = [](Bytes& out, const std::uint8_t* nal, std::size_t size) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), nal, nal + size);
  };
  std::vector<Bytes> frames;
  Bytes sets;
  for (std::size_t k = 0; k < nals.size(); ++k) {
    std::size_t end = k + 1 < nals.size() ? nals[k + 1] - 3 : s.size();
    while (end > nals[k] && s[end - 1] == 0) --end;
    if (end <= nals[k] + 1) continue;
    Bytes nal(s.begin() + std::ptrdiff_t(nals[k]), s.begin() + std::ptrdiff_t(end));
    const int type = nal[0] & 0x1F;
    if (type == 7 || type == 8) unit(sets, nal.data(), nal.size());
    if (type != 1 && type != 5) continue;
    nal[0] = type == 5 ? 0x25 : 0x21;
    if ((nal[1] & 0x80) != 0) {  // first_mb_in_slice 0: a new picture
      Bytes frame = frames.empty() ? sets : Bytes();
      const std::string text = "CamTim: 2010-05-12 Wed 10:11:12\r\nTimStamp: " + std::to_string(1000 + 33 * frames.size()) +
                               "\r\nAlmEvent: 0\r\n";
      Bytes sei{0x06, 0x05, std::uint8_t(16 + text.size() + 1)};
      sei.insert(sei.end(), 16, 'K');
      sei.insert(sei.end(), text.begin(), text.end());
      sei.insert(sei.end(), {0x00, 0x80});
      unit(frame, sei.data(), sei.size());
      frames.push_back(std::move(frame));
    }
    if (!frames.empty()) unit(frames.back(), nal.data(), nal.size());
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  return eventbench::RunEventJpegBench<events::CParserSx>(
      argc, argv, {"event-h264-jpeg", "h264", 1280, 720, "clip.h264",
                   "-c:v libx264 -preset veryfast -bf 0 -g 30 -b:v 4M -x264-params aud=0 -f h264", FramesWithHeaders});
}

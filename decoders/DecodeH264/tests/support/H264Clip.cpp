/*
 * Builds H.264 test clips by running ffmpeg and ffprobe, then scores decoded pictures against
 * them. MakeClip encodes a synthetic source, reads the stream back, decodes it to reference frames
 * and cuts it into access units, so index i means the same picture in the units, key flags and
 * references. The cutting works on start codes alone, without parsing slices beyond one bit. The
 * comparison helpers all reduce an image to packed top-down BGR rows first, which makes them
 * byte-comparable with ffmpeg's raw output.
 */
#include "H264Clip.h"

#include "media/h264.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace h264_test {

namespace {

using media_test::ReadFile;
using media_test::RunOrFail;
using media_test::TempDir;
using media_test::WriteFile;

// Cuts raw video into whole frames and drops a partial tail: 10 bytes with frameSize 4 give two
// frames. A frameSize of 0 must return early, since the loop would never advance.
std::vector<Bytes> SplitFrames(const Bytes& bytes, std::size_t frameSize) {
  std::vector<Bytes> frames;
  if (frameSize == 0) return frames;
  for (std::size_t at = 0; at + frameSize <= bytes.size(); at += frameSize)
    frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + frameSize));
  return frames;
}

// Offsets of the NAL headers of a stream (after 00 00 01).
std::vector<std::size_t> NalHeaders(const Bytes& s) {
  std::vector<std::size_t> headers;
  // The bound i + 3 < size guarantees that a byte follows the start code, so callers may read
  // stream[header] unchecked.
  for (std::size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) headers.push_back(i + 3);
  return headers;
}

// Where the start code in front of a NAL header begins (4 bytes when a zero precedes it).
std::size_t StartCodeOf(const Bytes& s, std::size_t header) {
  // Headers are at least 3, so header - 3 cannot wrap; the test for 4 protects the look further
  // back.
  return header >= 4 && s[header - 4] == 0 ? header - 4 : header - 3;
}

}  // namespace

std::vector<Bytes> SplitAtDelimiters(const Bytes& stream) {
  std::vector<std::size_t> starts;
  for (std::size_t header : NalHeaders(stream))
    if ((stream[header] & 0x1F) == 9) starts.push_back(StartCodeOf(stream, header));
  // The stream end closes the last unit: starts {0, 500, 900} give [0,500) and [500,900). With no
  // delimiter it is the lone entry and the result is empty.
  starts.push_back(stream.size());
  std::vector<Bytes> units;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k)
    units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                       stream.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
  return units;
}

std::vector<Bytes> SplitAtPictures(const Bytes& stream) {
  // A unit begins at the first non-slice NAL unit before a first slice, or at the slice.
  std::vector<std::size_t> starts;
  // The maximum value means that no non-slice NAL unit is waiting for a picture.
  std::size_t pending = std::numeric_limits<std::size_t>::max();
  for (std::size_t header : NalHeaders(stream)) {
    const int type = stream[header] & 0x1F;
    // Types 1 and 5 are non-IDR and IDR slices. For SPS, PPS, IDR slice, P slice, the first unit
    // starts at the SPS and the second at the P slice itself.
    if (type == 1 || type == 5) {
      // first_mb_in_slice is ue(v) 0 exactly when the first bit after the header is 1.
      const bool first = header + 1 < stream.size() && (stream[header + 1] & 0x80) != 0;
      if (first) starts.push_back(pending != std::numeric_limits<std::size_t>::max()
                                      ? pending
                                      : StartCodeOf(stream, header));
      pending = std::numeric_limits<std::size_t>::max();
    } else if (pending == std::numeric_limits<std::size_t>::max()) {
      // Only the earliest waiting NAL unit is kept, so a PPS after an SPS does not move the start.
      pending = StartCodeOf(stream, header);
    }
  }
  starts.push_back(stream.size());
  std::vector<Bytes> units;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k)
    units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                       stream.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
  return units;
}

// Returns an empty frame when the scan finds no usable head, so the result keeps its place in
// pictureFrames.
Bytes CutToPicture(const Bytes& accessUnit) {
  H264AccessUnitInfo info;
  if (!ScanH264AccessUnitHead(accessUnit.data(), accessUnit.size(), info)) return {};
  std::size_t at = static_cast<std::size_t>(info.pictureOffset);
  if (accessUnit[at + 2] == 0) ++at;  // 00 00 00 01: keep the 3-byte form
  return Bytes(accessUnit.begin() + static_cast<std::ptrdiff_t>(at), accessUnit.end());
}

Clip MakeClip(const ClipOptions& options) {
  TempDir dir;
  Clip clip;
  clip.options = options;
  const std::string file = dir.File("clip.h264");
  std::ostringstream x264;
  x264 << "-x264-params aud=" << (options.delimiters ? 1 : 0);
  std::ostringstream make;
  // No B-frames keeps coding order equal to display order, so units line up with decoded frames.
  // Equal -g and -keyint_min with scene cuts off fix the key frames: gop 4 and 8 frames put them
  // at 0 and 4.
  make << "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" << options.width
       << "x" << options.height << ":rate=25 -frames:v " << options.frames
       << " -c:v libx264 -preset veryfast -profile:v " << options.profile
       << " -pix_fmt yuv420p -bf 0 -g " << options.gop << " -keyint_min " << options.gop
       << " -sc_threshold 0 " << (options.interlaced ? "-flags +ilme+ildct " : "") << x264.str() << " "
       << options.extra << " -f h264 " << file;
  RunOrFail(make.str());
  clip.stream = ReadFile(file);

  std::istringstream probe(RunOrFail(
      "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " + file));
  char comma = 0;
  probe >> clip.width >> comma >> clip.height;
  std::istringstream keys(RunOrFail(
      "ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 " + file));
  // One line per frame ("1," when side data follows, which adds an empty line).
  for (std::string line; std::getline(keys, line);)
    if (!line.empty()) clip.keyFrames.push_back(line[0] == '1');

  // If the probe yields no size, this is 0 and SplitFrames returns nothing, which the count checks
  // below report.
  const std::size_t frameSize = std::size_t(clip.width) * std::size_t(clip.height) * 3;
  const std::string decode = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + file;
  RunOrFail(decode + " -f rawvideo -pix_fmt bgr24 " + dir.File("ref.bgr"));
  clip.reference = SplitFrames(ReadFile(dir.File("ref.bgr")), frameSize);
  RunOrFail(decode + " -vf pp=lb -f rawvideo -pix_fmt bgr24 " + dir.File("lb.bgr"));
  clip.blended = SplitFrames(ReadFile(dir.File("lb.bgr")), frameSize);

  // The splitter must match the aud setting passed to x264 above, as SplitAtDelimiters finds
  // nothing in a stream without delimiters.
  clip.accessUnits = options.delimiters ? SplitAtDelimiters(clip.stream) : SplitAtPictures(clip.stream);
  for (const Bytes& unit : clip.accessUnits) clip.pictureFrames.push_back(CutToPicture(unit));
  if (!clip.accessUnits.empty())
    BuildSpropFromAccessUnit(clip.accessUnits[0].data(), clip.accessUnits[0].size(), clip.sprop);
  // These checks do not stop the function, so a caller can still receive a clip with mismatched
  // counts.
  EXPECT_EQ(clip.accessUnits.size(), static_cast<std::size_t>(options.frames));
  EXPECT_EQ(clip.reference.size(), static_cast<std::size_t>(options.frames));
  EXPECT_EQ(clip.keyFrames.size(), static_cast<std::size_t>(options.frames));
  return clip;
}

Bytes TopDownRows(const platform::CImage& image) {
  Bytes rows;
  if (image.IsNull()) return rows;
  const std::size_t row = std::size_t(image.GetWidth()) * 3;
  rows.reserve(row * std::size_t(image.GetHeight()));
  for (int y = 0; y < image.GetHeight(); ++y) {
    // Asking for each row's address leaves stride, padding and row direction to the image.
    const std::uint8_t* p = image.GetPixelAddress(0, y);
    rows.insert(rows.end(), p, p + row);
  }
  return rows;
}

double Psnr(const platform::CImage& image, const Bytes& topDownBgr) {
  const Bytes rows = TopDownRows(image);
  // A null image or a size mismatch gives -1, which fails any minimum-quality threshold.
  if (rows.empty() || rows.size() != topDownBgr.size()) return -1;
  double sum = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double d = double(rows[i]) - double(topDownBgr[i]);
    sum += d * d;
  }
  // Identical pictures would otherwise divide by zero. If every byte is off by 1, the mean square
  // error is 1 and the result about 48.13 dB.
  if (sum == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(255.0 * 255.0 / (sum / double(rows.size())));
}

bool SameAs(const platform::CImage& image, const Bytes& topDownBgr) {
  return TopDownRows(image) == topDownBgr;
}

double JpegPsnr(const std::uint8_t* jpeg, std::size_t size, const platform::CImage& image) {
  TempDir dir;
  WriteFile(dir.File("p.jpg"), Bytes(jpeg, jpeg + size));
  // djpeg writes binary PPM (RGB); the picture is BGR.
  RunOrFail("djpeg -ppm -outfile " + dir.File("p.ppm") + " " + dir.File("p.jpg"));
  const Bytes ppm = ReadFile(dir.File("p.ppm"));
  std::istringstream header(std::string(ppm.begin(), ppm.begin() + std::min<std::size_t>(ppm.size(), 64)));
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  header >> magic >> width >> height >> maximum;
  if (magic != "P6" || width != image.GetWidth() || height != image.GetHeight()) return -1;
  // Exactly one whitespace byte separates the maximum from the pixels. "P6", "352 288" and "255"
  // on separate lines end at 14, so pixels start at 15; skipping more whitespace could eat pixel
  // data.
  const std::size_t offset = static_cast<std::size_t>(header.tellg()) + 1;
  const std::size_t count = std::size_t(width) * std::size_t(height) * 3;
  if (ppm.size() < offset + count) return -1;
  Bytes bgr(count);
  for (std::size_t i = 0; i < count; i += 3) {
    bgr[i] = ppm[offset + i + 2];
    bgr[i + 1] = ppm[offset + i + 1];
    bgr[i + 2] = ppm[offset + i];
  }
  return Psnr(image, bgr);
}

}  // namespace h264_test

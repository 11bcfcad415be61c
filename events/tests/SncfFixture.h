// Event-data files (RIFF "SNCF") for the tests: a writer from frames, and frames made by
// ffmpeg at test time with the camera's text headers in them.
#pragma once

#include "test_util.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace eventtest {

using Bytes = std::vector<std::uint8_t>;

inline void Put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
inline void PutCode(Bytes& out, const char* code) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(code[i]));  // byte by byte: g++ 12 warns on a 4-byte insert
}
inline std::uint32_t Get32(const Bytes& in, std::size_t at) {
  return std::uint32_t(in[at]) | std::uint32_t(in[at + 1]) << 8 | std::uint32_t(in[at + 2]) << 16 |
         std::uint32_t(in[at + 3]) << 24;
}

struct CSncfFile {
  std::string codec = "jpeg";
  std::uint32_t width = 160, height = 120, rate = 10;
  bool audh = false;
  std::string eventText = "2000-01-01 Sat 00:00:00";  // the snch header's fifth text
  std::vector<Bytes> frames;
};

// The text headers of one frame.
inline std::string Headers(const std::string& camTim, long long timStamp, int alarm = 0, int frmRate = -1) {
  std::string text = "CamTim: " + camTim + "\r\nTimStamp: " + std::to_string(timStamp) +
                     "\r\nAlmEvent: " + std::to_string(alarm) + "\r\n";
  if (frmRate >= 0) text += "FrmRate: " + std::to_string(frmRate) + "\r\n";
  return text;
}

// RIFF "SNCF": header list (snch, movh, optional audh), the frame chunks in "movi", then the
// index with one "00dc" entry per frame and one audio entry that is not a frame.
inline Bytes WriteSncf(const CSncfFile& f) {
  Bytes out;
  PutCode(out, "RIFF");
  Put32(out, 0);
  PutCode(out, "SNCF");
  PutCode(out, "LIST");
  Put32(out, 212);
  PutCode(out, "hdrl");
  PutCode(out, "snch");
  Put32(out, 176);
  Put32(out, 7);
  Put32(out, f.audh ? 2 : 1);
  Put32(out, 8);
  Put32(out, 9);
  for (int t = 0; t < 5; ++t) {
    std::string text = t == 4 ? f.eventText : "text " + std::to_string(t);
    text.resize(32, '\0');
    out.insert(out.end(), text.begin(), text.end());
  }
  PutCode(out, "movh");
  Put32(out, 16);
  PutCode(out, f.codec.c_str());
  Put32(out, f.width);
  Put32(out, f.height);
  Put32(out, f.rate);
  if (f.audh) {
    PutCode(out, "audh");
    Put32(out, 6);
    out.insert(out.end(), {1, 2, 3, 4, 5, 6});
  }
  PutCode(out, "LIST");
  const std::size_t listSize = out.size();
  Put32(out, 0);
  PutCode(out, "movi");
  const std::size_t p = out.size();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> index;
  for (const Bytes& frame : f.frames) {
    index.emplace_back(std::uint32_t(out.size() - p), std::uint32_t(frame.size()));
    PutCode(out, "00dc");
    Put32(out, std::uint32_t(frame.size()));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  const std::uint32_t n = std::uint32_t(out.size() - p + 4);
  for (int i = 0; i < 4; ++i) out[listSize + i] = std::uint8_t(n >> (8 * i));
  PutCode(out, "idx1");
  Put32(out, std::uint32_t((index.size() + 1) * 12));
  PutCode(out, "01wb");
  Put32(out, 0);
  Put32(out, 4);
  for (const auto& [offset, size] : index) {
    PutCode(out, "00dc");
    Put32(out, offset);
    Put32(out, size);
  }
  const std::uint32_t riff = std::uint32_t(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = std::uint8_t(riff >> (8 * i));
  return out;
}

// count JPEG pictures of 160x120 made by ffmpeg (smooth content, so that re-encoding keeps
// well above 35 dB).
inline std::vector<Bytes> MakeJpegs(int count) {
  const std::string out = media_test::RunOrFail(
      "ffmpeg -nostdin -v error -f lavfi -i 'testsrc2=size=160x120:rate=10,gblur=sigma=4' -frames:v " +
      std::to_string(count) + " -c:v mjpeg -q:v 3 -f image2pipe -");
  std::vector<Bytes> pictures;
  std::size_t start = 0;
  for (std::size_t i = 2; i + 1 < out.size(); ++i) {
    if (std::uint8_t(out[i]) == 0xFF && std::uint8_t(out[i + 1]) == 0xD8 && std::uint8_t(out[i - 1]) == 0xD9 &&
        std::uint8_t(out[i - 2]) == 0xFF) {
      pictures.emplace_back(out.begin() + long(start), out.begin() + long(i));
      start = i;
    }
  }
  pictures.emplace_back(out.begin() + long(start), out.end());
  return pictures;
}

// A JPEG with a COM segment holding the text right after its SOI.
inline Bytes WithComment(const Bytes& jpeg, const std::string& text) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  const std::size_t length = text.size() + 2;
  out.insert(out.end(), {0xFF, 0xFE, std::uint8_t(length >> 8), std::uint8_t(length)});
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// An MPEG-4 Part 2 stream of count pictures (ffmpeg, no B-frames, no encoder user data), split
// into frames at the picture start codes; the first frame carries the stream headers.
struct CMpeg4Clip {
  Bytes stream;
  std::vector<Bytes> frames;
};
inline CMpeg4Clip MakeMpeg4(int count, int width = 160, int height = 120) {
  const std::string out = media_test::RunOrFail(
      "ffmpeg -nostdin -v error -f lavfi -i 'testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
      ":rate=10,gblur=sigma=4' -frames:v " + std::to_string(count) +
      " -c:v mpeg4 -q:v 2 -bf 0 -g 5 -flags +bitexact -f m4v -");
  CMpeg4Clip clip;
  clip.stream.assign(out.begin(), out.end());
  // A frame begins at the first start code after the previous picture (so that the headers
  // before an intra picture go with it).
  std::vector<std::size_t> starts;
  bool vopSeen = true;
  for (std::size_t i = 0; i + 3 < out.size(); ++i) {
    if (out[i] != 0 || out[i + 1] != 0 || out[i + 2] != 1) continue;
    if (vopSeen) starts.push_back(i);
    vopSeen = std::uint8_t(out[i + 3]) == 0xB6;
    i += 3;
  }
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : out.size();
    clip.frames.emplace_back(out.begin() + long(starts[k]), out.begin() + long(end));
  }
  return clip;
}

// The frame with user data (00 00 01 B2 and the text) put before its picture start code.
inline Bytes WithUserData(const Bytes& frame, const std::string& text) {
  std::size_t vop = 0;
  for (std::size_t i = 0; i + 3 < frame.size(); ++i)
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == 0xB6) {
      vop = i;
      break;
    }
  Bytes out(frame.begin(), frame.begin() + long(vop));
  out.insert(out.end(), {0, 0, 1, 0xB2});
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), frame.begin() + long(vop), frame.end());
  return out;
}

// An H.264 stream made by ffmpeg (libx264, baseline, no B-frames) as the Sx cameras code it: the
// slices' NAL header bytes rewritten from 0x65/0x41 to 0x25/0x21, the encoder's own SEI left out.
struct CH264Clip {
  Bytes stream;                            // ffmpeg's stream, for the reference decode
  Bytes sps, pps;                          // NAL units from their header byte
  std::vector<std::vector<Bytes>> slices;  // per picture its slice NAL units, rewritten
};
inline CH264Clip MakeH264(int count, int gop, int slices = 1, int width = 160, int height = 120) {
  const std::string out = media_test::RunOrFail(
      "ffmpeg -nostdin -v error -f lavfi -i 'testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
      ":rate=10,gblur=sigma=4' -frames:v " + std::to_string(count) +
      " -c:v libx264 -preset veryfast -profile:v baseline -bf 0 -g " + std::to_string(gop) +
      " -sc_threshold 0 -qp 16 -x264-params slices=" + std::to_string(slices) + ":aud=0 -f h264 -");
  CH264Clip clip;
  clip.stream.assign(out.begin(), out.end());
  std::vector<std::size_t> starts;  // NAL header positions
  for (std::size_t i = 0; i + 3 < out.size(); ++i)
    if (out[i] == 0 && out[i + 1] == 0 && out[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : out.size();
    while (end > starts[k] && out[end - 1] == 0) --end;  // the zero of a 4-byte start code
    Bytes nal(out.begin() + long(starts[k]), out.begin() + long(end));
    if (nal.empty()) continue;
    const int type = nal[0] & 0x1F;
    if (type == 7) clip.sps = nal;
    if (type == 8) clip.pps = nal;
    if (type != 1 && type != 5) continue;
    nal[0] = type == 5 ? 0x25 : 0x21;
    if (nal.size() > 1 && (nal[1] & 0x80) != 0) clip.slices.emplace_back();  // first_mb_in_slice 0
    if (!clip.slices.empty()) clip.slices.back().push_back(nal);
  }
  return clip;
}

// A NAL unit behind a 4-byte start code.
inline Bytes Unit(const Bytes& nal) {
  Bytes out{0, 0, 0, 1};
  out.insert(out.end(), nal.begin(), nal.end());
  return out;
}
// The text-header unit: SEI, payload type 5 (a 16-byte identifier, then the text and a NUL).
inline Bytes TextHeader(const std::string& text) {
  Bytes nal{0x06, 0x05, std::uint8_t(16 + text.size() + 1)};
  nal.insert(nal.end(), 16, 'K');
  nal.insert(nal.end(), text.begin(), text.end());
  nal.insert(nal.end(), {0x00, 0x80});
  return Unit(nal);
}
inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
// Picture k with its text header in front; the parameter sets first when asked.
inline Bytes SxPicture(const CH264Clip& clip, std::size_t k, const std::string& text, bool parameterSets = false) {
  Bytes out;
  if (parameterSets) {
    Append(out, Unit(clip.sps));
    Append(out, Unit(clip.pps));
  }
  Append(out, TextHeader(text));
  for (const Bytes& slice : clip.slices.at(k)) Append(out, Unit(slice));
  return out;
}

// Top-down bgr24 pixels of a JPEG or of picture k of an MPEG-4 stream, decoded by ffmpeg.
inline Bytes FfmpegBgr(const std::string& file, const char* format, int picture = 0) {
  const std::string out = media_test::RunOrFail("ffmpeg -nostdin -v error -f " + std::string(format) + " -i '" + file +
                                                "' -vf 'select=eq(n\\," + std::to_string(picture) +
                                                ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
  return Bytes(out.begin(), out.end());
}

inline double Psnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return -1;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

}  // namespace eventtest

/*
 * Builds recordings in the packet layout for tests, and makes and decodes their contents with
 * ffmpeg. A typical path runs from MakeMpeg4Stream through SplitMpeg4Stream, whose pieces supply
 * the configurations and packets of a CPacketRecording, to Bytes or WriteTo. The declared values
 * can differ from the real ones, so that damaged files can be made on purpose. The ffmpeg helpers
 * exchange data through files with fixed names in the caller's folder, so calls sharing a folder
 * must not overlap. File and command failures are thrown as std::runtime_error.
 */
#include "PacketRecording.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace recordfile {
namespace {

// Appends the lowest byte first: 256 becomes 00 01 00 00.
void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes that must already exist; the buffer does not grow.
void PutLe32At(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Longer text is cut to the field, and text that fills it has no closing NUL. Shorter text relies
// on the buffer having been zeroed beforehand.
void PutText(std::vector<std::uint8_t>& out, std::size_t at, std::size_t field,
             const std::string& text) {
  std::memcpy(out.data() + at, text.data(), std::min(field, text.size()));
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The -y option lets a repeated call replace its earlier output, and -nostdin keeps ffmpeg from
// reading the test's input. Callers put paths in single quotes, so a folder name must not contain
// one.
void RunFfmpeg(const std::string& arguments) {
  const std::string command = "ffmpeg -nostdin -v error -y " + arguments;
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

CRecordingPacket CRecordingPacket::Video(std::uint8_t kind, std::vector<std::uint8_t> bytes,
                                         std::uint8_t selector) {
  CRecordingPacket p;
  p.type = 2;
  p.videoKind = kind;
  p.configSelector = selector;
  p.payload = std::move(bytes);
  return p;
}

// The video kind and the configuration selector keep their defaults, 0 and 1.
CRecordingPacket CRecordingPacket::Audio(std::vector<std::uint8_t> bytes) {
  CRecordingPacket p;
  p.type = 1;
  p.payload = std::move(bytes);
  return p;
}

// Lays the file out front to back, because the index needs each packet's final offset. Declared
// values replace only the written numbers; the bytes that follow are still the real ones.
std::vector<std::uint8_t> CPacketRecording::Bytes() const {
  std::vector<std::uint8_t> out(12 + headerLength, 0);
  PutText(out, 0, 4, codecTag);
  PutText(out, 4, 4, versionText);
  PutLe32At(out, 8, headerLength);
  // The texts end at byte 184, so a short header could not hold them and is left zeroed. With the
  // usual length of 256 the buffer ends at 268, which is where the packet count is then appended.
  if (headerLength >= 256) {
    PutText(out, 12, 4, type);
    PutText(out, 16, 32, maker);
    PutText(out, 48, 32, model);
    PutText(out, 80, 64, cameraName);
    PutText(out, 144, 20, fromTime);
    PutText(out, 164, 20, toTime);
  }
  PutLe32(out, declaredCount.value_or(static_cast<std::uint32_t>(packets.size())));
  PutLe32(out, 0);
  PutLe32(out, declaredFirstLength.value_or(static_cast<std::uint32_t>(firstConfig.size())));
  out.insert(out.end(), firstConfig.begin(), firstConfig.end());
  PutLe32(out, static_cast<std::uint32_t>(secondConfig.size()));
  out.insert(out.end(), secondConfig.begin(), secondConfig.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> index;
  for (const CRecordingPacket& p : packets) {
    // The offset must be taken before the packet's header is appended. The size is 24 plus the
    // real payload even when another length is declared: 100 bytes of payload give 124.
    index.emplace_back(static_cast<std::uint32_t>(out.size()),
                       static_cast<std::uint32_t>(24 + p.payload.size()));
    // Four carried values take 16 bytes; with the four single bytes and the length, the header
    // comes to 24.
    for (std::uint32_t v : p.carried) PutLe32(out, v);
    out.push_back(p.type);
    out.push_back(p.videoKind);
    out.push_back(p.configSelector);
    out.push_back(0);
    PutLe32(out, p.declaredLength.value_or(static_cast<std::uint32_t>(p.payload.size())));
    out.insert(out.end(), p.payload.begin(), p.payload.end());
  }
  if (withIndex) {
    for (const auto& [offset, size] : index) {
      PutLe32(out, offset);
      PutLe32(out, size);
    }
  }
  return out;
}

void CPacketRecording::WriteTo(const std::string& path) const { WriteAll(path, Bytes()); }

// Each piece runs from one start code to the next, or to the end of the stream. Bytes before the
// first start code are dropped.
CMpeg4Pieces SplitMpeg4Stream(const std::vector<std::uint8_t>& s) {
  std::vector<std::size_t> starts;
  // The bound keeps the byte after the prefix inside the stream, so reading the code below needs
  // no check.
  for (std::size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i);
  CMpeg4Pieces pieces;
  bool seenPicture = false;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t begin = starts[k];
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    const std::uint8_t code = s[begin + 3];
    const auto first = s.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = s.begin() + static_cast<std::ptrdiff_t>(end);
    if (code == 0xB6) {
      static constexpr std::uint8_t kKinds[4] = {1, 2, 4, 8};
      // The top two bits after the start code hold the coding type. A byte of 0x56 gives 1, a P
      // picture, and so kind 2. A start code at the very end of the stream has no such byte and
      // counts as kind 1.
      const std::uint8_t kind = begin + 4 < s.size() ? kKinds[s[begin + 4] >> 6] : 1;
      pieces.frames.push_back({kind, std::vector<std::uint8_t>(first, last)});
      seenPicture = true;
    } else if (code == 0xB3) {
      // A GOV header is kept only if it comes before the first picture. It also sets the flag, so
      // anything between it and that picture stays out of firstConfig.
      if (!seenPicture && pieces.secondConfig.empty()) pieces.secondConfig.assign(first, last);
      seenPicture = true;  // headers after the first GOV are repeats
    } else if (!seenPicture) {
      pieces.firstConfig.insert(pieces.firstConfig.end(), first, last);
    }
  }
  return pieces;
}

std::vector<std::uint8_t> MakeMpeg4Stream(const std::string& folder, int frames, int gop, int width,
                                          int height) {
  const std::string path = folder + "/clip.m4v";
  RunFfmpeg("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
            ":rate=10 -frames:v " + std::to_string(frames) + " -c:v mpeg4 -q:v 3 -bf 0 -g " +
            std::to_string(gop) + " -f m4v '" + path + "'");
  return ReadAll(path);
}

std::vector<std::uint8_t> DecodeMpeg4ToBgr(const std::string& folder,
                                           const std::vector<std::uint8_t>& stream) {
  const std::string in = folder + "/decode.m4v", out = folder + "/decode.bgr";
  WriteAll(in, stream);
  RunFfmpeg("-f m4v -i '" + in + "' -sws_flags bicubic+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt bgr24 '" + out + "'");
  return ReadAll(out);
}

// Mu-law takes one byte per sample, or 8000 bytes per second. The extra second makes up for the
// rounded-down division: 12000 bytes ask for 2 seconds, and the 16000 bytes made are cut to 12000.
std::vector<std::uint8_t> MakeMuLaw(const std::string& folder, std::size_t bytes) {
  const std::string path = folder + "/tone.ul";
  RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000 -t " + std::to_string(bytes / 8000 + 1) +
            " -c:a pcm_mulaw -ar 8000 -ac 1 -f mulaw '" + path + "'");
  std::vector<std::uint8_t> all = ReadAll(path);
  if (all.size() < bytes) throw std::runtime_error("ffmpeg made too little mu-law audio");
  all.resize(bytes);
  return all;
}

// The result is twice as long as the input, since one mu-law byte expands to a 16-bit sample.
std::vector<std::uint8_t> DecodeMuLaw(const std::string& folder,
                                      const std::vector<std::uint8_t>& muLaw) {
  const std::string in = folder + "/decode.ul", out = folder + "/decode.pcm";
  WriteAll(in, muLaw);
  RunFfmpeg("-f mulaw -ar 8000 -ac 1 -i '" + in + "' -f s16le '" + out + "'");
  return ReadAll(out);
}

}  // namespace recordfile

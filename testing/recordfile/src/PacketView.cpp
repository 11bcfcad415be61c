/*
 * Turns the description of a packet recording into file bytes, and gets MPEG-4 and mu-law test
 * data from the ffmpeg program. Each packet is encoded as one frame of stream 0 and handed to
 * BuildRecordFile, which adds the header, the count and the index; Build then patches or cuts the
 * finished bytes where the description asks for it. The media functions pass their data through
 * files with fixed names in the caller's folder, so calls that share a folder overwrite each
 * other's files.
 */
#include "recordfixture/PacketView.h"

#include "platform/bytes.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace recordfixture {
namespace {

Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Waits for ffmpeg to end, so the output file can be read as soon as this returns. Without -y,
// ffmpeg would refuse to replace a file left by an earlier call in the same folder.
void RunFfmpeg(const std::string& arguments) {
  const std::string command = "ffmpeg -nostdin -v error -y " + arguments;
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace

CRecordingPacket CRecordingPacket::Video(std::uint8_t kind, Bytes bytes, std::uint8_t selector) {
  CRecordingPacket p;
  p.type = 2;
  p.videoKind = kind;
  p.configSelector = selector;
  p.payload = std::move(bytes);
  return p;
}

// The video kind stays 0 and the selector stays 1, which puts no configuration in front of the
// packet.
CRecordingPacket CRecordingPacket::Audio(Bytes bytes) {
  CRecordingPacket p;
  p.type = 1;
  p.payload = std::move(bytes);
  return p;
}

// The order of the appends is the header layout: 16 carried bytes, four single bytes, then the
// length at offset 20. A declared length changes only that word; the whole payload still follows.
Bytes CRecordingPacket::Encode() const {
  Bytes out;
  out.reserve(kPacketHeaderSize + payload.size());
  for (std::uint32_t v : carried) platform::AppendLe32(out, v);
  out.push_back(type);
  out.push_back(videoKind);
  out.push_back(configSelector);
  out.push_back(0);
  platform::AppendLe32(out, declaredLength.value_or(static_cast<std::uint32_t>(payload.size())));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The first packet lands at 272 + 12 + C + D, the 12 being the unused word and the two length
// words: with C = 40 and D = 7 it starts at 331. Index sizes include the packet header, so a
// payload of 100 bytes is indexed as 124.
RecordFileContent CPacketRecording::Content() const {
  RecordFileContent content;
  content.layout = Layout::Before22;
  content.codecTag = codecTag;
  content.versionText = versionText;
  content.fixed = fixed;
  platform::AppendLe32(content.beforeFrames, unusedWord);
  platform::AppendLe32(content.beforeFrames, declaredFirstLength.value_or(static_cast<std::uint32_t>(firstConfig.size())));
  content.beforeFrames.insert(content.beforeFrames.end(), firstConfig.begin(), firstConfig.end());
  platform::AppendLe32(content.beforeFrames, static_cast<std::uint32_t>(secondConfig.size()));
  content.beforeFrames.insert(content.beforeFrames.end(), secondConfig.begin(), secondConfig.end());
  for (const CRecordingPacket& p : packets) content.streams[0].frames.push_back(p.Encode());
  return content;
}

Bytes CPacketRecording::Build() const {
  FileLayout layout;
  Bytes file = BuildRecordFile(Content(), &layout);
  if (declaredCount) {
    // Patched in the finished file, low byte first, so the packets and the index still follow the
    // real number of packets.
    for (const Field& f : layout.fields)
      if (f.name == "count[0]")
        for (int i = 0; i < 4; ++i) file[f.offset + i] = static_cast<std::uint8_t>(*declaredCount >> (8 * i));
  }
  // The index is the last part of this layout and takes 8 bytes per packet, so three packets cut
  // 24 bytes from the end.
  if (!withIndex) file.resize(file.size() - 8 * packets.size());
  return file;
}

void CPacketRecording::WriteTo(const std::filesystem::path& path) const { WriteAll(path, Build()); }

// Each piece runs from its start code up to the next one, or to the end of the stream. Bytes
// before the first start code belong to no piece, and a stream without start codes gives empty
// pieces.
CMpeg4Pieces SplitMpeg4Stream(const Bytes& s) {
  std::vector<std::size_t> starts;
  // The bound leaves room for the code byte after 00 00 01, which is read below without a further
  // check.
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
    if (code == 0xB6) {  // VOP: its coding type is the next two bits
      static constexpr std::uint8_t kKinds[4] = {1, 2, 4, 8};
      const std::uint8_t kind = begin + 4 < s.size() ? kKinds[s[begin + 4] >> 6] : 1;
      pieces.frames.push_back({kind, Bytes(first, last)});
      seenPicture = true;
    } else if (code == 0xB3) {  // GOV
      if (!seenPicture && pieces.secondConfig.empty()) pieces.secondConfig.assign(first, last);
      // Set by a GOV as well as by a VOP. When a VOP comes first, secondConfig stays empty, since
      // a later GOV is no longer taken.
      seenPicture = true;  // the headers after the first GOV are repeats
    } else if (!seenPicture) {
      pieces.firstConfig.insert(pieces.firstConfig.end(), first, last);
    }
  }
  return pieces;
}

Bytes MakeMpeg4Stream(const std::filesystem::path& folder, int frames, int gop, int width,
                      int height, const std::string& filters) {
  const auto path = folder / "clip.m4v";
  const std::string source = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                             ":rate=10" + (filters.empty() ? "" : "," + filters);
  RunFfmpeg("-f lavfi -i '" + source + "' -frames:v " + std::to_string(frames) +
            " -c:v mpeg4 -q:v 3 -bf 0 -g " + std::to_string(gop) + " -f m4v " + Quoted(path));
  return ReadAll(path);
}

Bytes DecodeMpeg4ToBgr(const std::filesystem::path& folder, const Bytes& stream) {
  const auto in = folder / "decode.m4v", out = folder / "decode.bgr";
  WriteAll(in, stream);
  RunFfmpeg("-f m4v -i " + Quoted(in) +
            " -sws_flags bicubic+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt bgr24 " + Quoted(out));
  return ReadAll(out);
}

Bytes MakeMuLaw(const std::filesystem::path& folder, std::size_t bytes) {
  const auto path = folder / "tone.ul";
  // One sample is one byte, and the whole second added covers the rounding down: 12,000 bytes ask
  // for 2 seconds, or 16,000 bytes, and the surplus is cut below.
  RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000 -t " + std::to_string(bytes / 8000 + 1) +
            " -c:a pcm_mulaw -ar 8000 -ac 1 -f mulaw " + Quoted(path));
  Bytes all = ReadAll(path);
  if (all.size() < bytes) throw std::runtime_error("ffmpeg made too little mu-law audio");
  all.resize(bytes);
  return all;
}

Bytes DecodeMuLaw(const std::filesystem::path& folder, const Bytes& muLaw) {
  const auto in = folder / "decode.ul", out = folder / "decode.pcm";
  WriteAll(in, muLaw);
  RunFfmpeg("-f mulaw -ar 8000 -ac 1 -i " + Quoted(in) + " -f s16le " + Quoted(out));
  return ReadAll(out);
}

}  // namespace recordfixture

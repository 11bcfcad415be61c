// The packet view of the record layout before 2.2, as the older recorder wrote its MPEG-4
// recordings, on top of the fixture writer's fixed-header layout (header length 256, so the
// packet count P is the frame count at 268):
//
//   272: uint32 (not used), uint32 C, C bytes of the first decoder configuration (VOS, VO
//        and VOL headers), uint32 D, D bytes of the second (GOV header);
//   then P packets, each one frame of stream 0: four uint32 values carried with the packet,
//        byte 16 type (1 audio, 2 video), 17 video kind (1 starts a group, 2 P, 4 B, 8 S),
//        18 configuration selector (0 both configurations in front, 2 the first, else
//        none), 19 zero, uint32 payload length, the payload;
//   then the index: one (offset, size) entry per packet, header included.
//
// Also the MPEG-4 and mu-law data that ffmpeg makes at test time, and ffmpeg's decode of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "recordfixture/RecordFileFixture.h"

namespace recordfixture {

inline constexpr std::size_t kPacketHeaderSize = 24;

struct CRecordingPacket {
  std::uint8_t type = 2;
  std::uint8_t videoKind = 0;
  std::uint8_t configSelector = 1;
  std::uint32_t carried[4] = {};
  Bytes payload;
  std::optional<std::uint32_t> declaredLength;  // written in place of payload.size()

  static CRecordingPacket Video(std::uint8_t kind, Bytes bytes, std::uint8_t selector);
  static CRecordingPacket Audio(Bytes bytes);
  Bytes Encode() const;  // the 24-byte header and the payload
};

struct CPacketRecording {
  std::string codecTag = "MPEG";
  std::string versionText;  // empty: the layout's default
  FixedHeader fixed;        // texts; headerLength stays 256 for the packet view
  std::uint32_t unusedWord = 0;
  Bytes firstConfig;
  Bytes secondConfig;
  std::vector<CRecordingPacket> packets;
  std::optional<std::uint32_t> declaredFirstLength;  // in place of firstConfig.size()
  std::optional<std::uint32_t> declaredCount;        // patched over the count at 268
  bool withIndex = true;                             // false: the file ends after the packets

  // The fixture writer's content: the configurations before the frames, one frame per packet.
  RecordFileContent Content() const;
  Bytes Build() const;
  void WriteTo(const std::filesystem::path& path) const;
};

// An MPEG-4 Part 2 elementary stream cut into the recorder's pieces: the headers before the
// first GOV or VOP, the first GOV header, and each VOP with its kind. Headers repeated before
// later VOPs are dropped (the recording carries them as its configurations).
struct CMpeg4Pieces {
  Bytes firstConfig;
  Bytes secondConfig;
  struct CFrame {
    std::uint8_t kind;  // 1 I, 2 P, 4 B, 8 S
    Bytes bytes;
  };
  std::vector<CFrame> frames;
};
CMpeg4Pieces SplitMpeg4Stream(const Bytes& stream);

// Made by ffmpeg in `folder` (throws when ffmpeg fails):
// `frames` pictures of testsrc2 as MPEG-4 Part 2 (-c:v mpeg4 -q:v 3 -bf 0 -g gop -f m4v),
// through the ffmpeg filter chain `filters` first when it is not empty.
Bytes MakeMpeg4Stream(const std::filesystem::path& folder, int frames, int gop, int width,
                      int height, const std::string& filters = "");
// ffmpeg's decode of such a stream to BGR24, packed rows, with the colour conversion of our
// decoders (bicubic, accurate rounding, full chroma interpolation).
Bytes DecodeMpeg4ToBgr(const std::filesystem::path& folder, const Bytes& stream);
// `bytes` of G.711 mu-law (-c:a pcm_mulaw -f mulaw) of a 440 Hz sine at 8,000 samples/s.
Bytes MakeMuLaw(const std::filesystem::path& folder, std::size_t bytes);
// ffmpeg's expansion of mu-law to signed 16-bit little-endian PCM (-f mulaw -i ... -f s16le).
Bytes DecodeMuLaw(const std::filesystem::path& folder, const Bytes& muLaw);

}  // namespace recordfixture

// Packet view of the record layout before 2.2, as the older recorder wrote its MPEG-4
// recordings: the fixed header with the packet count at 268, the two decoder
// configurations, then packets of a 24-byte header and a payload, then the index.
//
//   0 codec tag, 4 version text, 8 uint32 L (256: the packet count then lies at 268),
//   12 type, 16 maker, 48 model, 80 name, 144 from, 164 to (NUL-padded texts),
//   12 + L: uint32 P, uint32 (not used), uint32 C, C bytes, uint32 D, D bytes,
//   P packets: 4 x uint32 carried, byte 16 type (1 audio, 2 video), 17 video kind,
//   18 configuration selector, 19 zero, uint32 payload length, payload;
//   index: P entries of (uint32 offset of the packet, uint32 its size with header).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recordfile {

struct CRecordingPacket {
  std::uint8_t type = 2;  // 1 audio, 2 video
  std::uint8_t videoKind = 0;  // 1 starts a group, 2 P, 4 B, 8 S
  std::uint8_t configSelector = 1;  // 0 both configurations, 2 the first, else none
  std::uint32_t carried[4] = {};
  std::vector<std::uint8_t> payload;
  std::optional<std::uint32_t> declaredLength;  // written instead of payload.size()

  static CRecordingPacket Video(std::uint8_t kind, std::vector<std::uint8_t> bytes,
                                std::uint8_t selector);
  static CRecordingPacket Audio(std::vector<std::uint8_t> bytes);
};

struct CPacketRecording {
  std::string codecTag = "MPEG";
  std::string versionText = std::string("2\0\0\0", 4);
  std::string type = "BSIC", maker, model, cameraName, fromTime, toTime;
  std::uint32_t headerLength = 256;
  std::vector<std::uint8_t> firstConfig;   // VOS, VO and VOL headers
  std::vector<std::uint8_t> secondConfig;  // GOV header
  std::vector<CRecordingPacket> packets;
  std::optional<std::uint32_t> declaredCount;        // written instead of packets.size()
  std::optional<std::uint32_t> declaredFirstLength;  // written instead of firstConfig.size()
  bool withIndex = true;

  std::vector<std::uint8_t> Bytes() const;
  void WriteTo(const std::string& path) const;
};

// An MPEG-4 Part 2 elementary stream cut into the recorder's pieces: the headers before
// the first GOV or VOP, the first GOV header, and each VOP with its kind. Headers repeated
// before later VOPs are dropped (the recording carries them as its configurations).
struct CMpeg4Pieces {
  std::vector<std::uint8_t> firstConfig;
  std::vector<std::uint8_t> secondConfig;
  struct CFrame {
    std::uint8_t kind;  // 1 I, 2 P, 4 B, 8 S
    std::vector<std::uint8_t> bytes;
  };
  std::vector<CFrame> frames;
};
CMpeg4Pieces SplitMpeg4Stream(const std::vector<std::uint8_t>& stream);

// Test-time data made by ffmpeg into `folder`.
// MPEG-4 Part 2 (-c:v mpeg4 -bf 0 -g gop, testsrc2) of `frames` pictures: the raw stream.
std::vector<std::uint8_t> MakeMpeg4Stream(const std::string& folder, int frames, int gop,
                                          int width, int height);
// ffmpeg's own decode of an MPEG-4 stream to BGR24 (packed rows), with the colour
// conversion the converter uses (bicubic, accurate rounding, full chroma interpolation).
std::vector<std::uint8_t> DecodeMpeg4ToBgr(const std::string& folder,
                                           const std::vector<std::uint8_t>& stream);
// G.711 mu-law (-c:a pcm_mulaw, a 440 Hz sine at 8,000 samples per second), `bytes` long.
std::vector<std::uint8_t> MakeMuLaw(const std::string& folder, std::size_t bytes);
// ffmpeg's expansion of mu-law bytes to signed 16-bit little-endian PCM.
std::vector<std::uint8_t> DecodeMuLaw(const std::string& folder,
                                      const std::vector<std::uint8_t>& muLaw);

}  // namespace recordfile

// The SDP side file stored beside an older recording, and the stream parameters the
// conversion takes from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Mpeg4ToMjpeg {

// Only this much of a side file is read.
inline constexpr std::size_t kSdpReadLimit = 4096;
// Larger picture sides are refused: no camera of the recorder made them, and buffers are
// sized from them.
inline constexpr unsigned kMaxPictureSide = 8192;

struct CSdpMedia {
  std::string name;       // "video", "audio", ...
  std::string port;
  std::string transport;  // "RTP/AVP"
  int payloadType = -1;   // of the m line; -1 when missing or not a number
  std::string encoding;   // from a=rtpmap
  int clockRate = 0;      // from a=rtpmap, else the static payload type's rate
  int channels = 0;
  std::vector<std::pair<std::string, std::string>> fmtp;  // lower-cased name=value pairs
  std::string control;
  const std::string* Param(std::string_view name) const;
};

struct CSdpDescription {
  std::string control;
  std::vector<CSdpMedia> media;
  bool payloadTypeMismatch = false;  // an rtpmap named another payload type than its m line

  static CSdpDescription Parse(std::string_view text);
};

enum class EAudioKind { None, Pcmu, Aac };

// What the conversion takes from a description.
struct CStreamParameters {
  bool video = false;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool sizeRefused = false;                 // a picture side above kMaxPictureSide
  std::vector<std::uint8_t> videoConfig;    // MPEG-4 visual configuration ("config")
  EAudioKind audio = EAudioKind::None;
  std::optional<std::array<std::uint8_t, 2>> aacConfig;  // first two AudioSpecificConfig bytes
};

CStreamParameters TakeStreamParameters(const CSdpDescription& description);

// Reads at most the first kSdpReadLimit bytes of a side file; nothing when it cannot be
// opened or read.
std::optional<std::string> ReadSdpFile(const std::string& path);

// Hexadecimal text to bytes; nothing for an odd length or a non-hexadecimal character.
std::optional<std::vector<std::uint8_t>> HexToBytes(std::string_view hex);

}  // namespace Mpeg4ToMjpeg

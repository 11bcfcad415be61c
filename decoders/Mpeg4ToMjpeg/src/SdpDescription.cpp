/*
 * Reads a session description and reduces it to the parameters the conversion needs. The text is
 * first split into media sections, each gathering the attribute lines that follow it; a second
 * pass then picks the supported video and audio and derives the picture size and decoder
 * configurations. Malformed lines and values are mostly passed over, leaving defaults or earlier
 * values in place.
 */
#include "SdpDescription.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "Mpeg4VolHeader.h"

namespace Mpeg4ToMjpeg {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Splits off the text up to the first of the given separators; the rest keeps what follows it.
std::string_view NextToken(std::string_view& rest, char separator) {
  // Trimming first keeps a run of blanks from giving empty tokens when the separator is itself a
  // space. Without a separator the whole text is the token and the rest becomes empty.
  rest = Trim(rest);
  const std::size_t at = rest.find(separator);
  const std::string_view token = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return Trim(token);
}

// A decimal number of digits only, at most `limit`; nothing otherwise.
std::optional<int> ParseDecimal(std::string_view s, int limit) {
  if (s.empty()) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Testing after each digit stops long numbers before they can overflow.
    if (v > limit) return std::nullopt;
  }
  return static_cast<int>(v);
}

// The digits of a text with everything else ignored, saturated above 65,535; nothing when
// it has no digit.
std::optional<unsigned> DigitsOf(std::string_view s) {
  unsigned v = 0;
  bool any = false;
  for (char c : s) {
    if (c < '0' || c > '9') continue;
    any = true;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Further digits keep the value at 65536 instead of letting it wrap round to a small,
    // plausible size.
    if (v > 65535) v = 65536;
  }
  return any ? std::optional<unsigned>(v) : std::nullopt;
}

// Clock rates of the static RTP payload types (audio/video profile); 0 where unassigned.
int StaticClockRate(int payloadType) {
  switch (payloadType) {
    case 0: case 3: case 4: case 5: case 7: case 8: case 9: case 12: case 13: case 15: case 18:
      return 8000;
    case 6: return 16000;
    case 10: case 11: return 44100;
    case 16: return 11025;
    case 17: return 22050;
    case 14: case 25: case 26: case 28: case 31: case 32: case 33: case 34:
      return 90000;
    default: return 0;
  }
}

constexpr int kFirstDynamicPayloadType = 96;
constexpr int kLastPayloadType = 127;

void ParseRtpmap(std::string_view value, CSdpMedia& media, bool& mismatch) {
  const auto pt = ParseDecimal(NextToken(value, ' '), kLastPayloadType);
  if (!pt || *pt != media.payloadType) {
    std::fputs("sdp err\n", stdout);
    mismatch = true;
  }
  // A mismatch is only recorded; the section still takes these values. From "MP4V-ES/90000" come
  // the encoding and the rate, while the channels keep their earlier value.
  media.encoding = std::string(NextToken(value, '/'));
  if (const auto rate = ParseDecimal(NextToken(value, '/'), 10'000'000)) media.clockRate = *rate;
  if (const auto channels = ParseDecimal(NextToken(value, '/'), 255)) media.channels = *channels;
}

void ParseFmtp(std::string_view value, CSdpMedia& media) {
  // Skipped without comparing it to the section's own type.
  NextToken(value, ' ');  // payload type
  while (!value.empty()) {
    std::string param(NextToken(value, ';'));
    if (param.empty()) continue;
    // Lowers names and values alike, so callers of Param must ask in lower case. Hex values
    // survive this, as HexToBytes takes either case.
    for (char& c : param) c = Lower(c);
    const std::size_t eq = param.find('=');
    std::string name(Trim(std::string_view(param).substr(0, eq)));
    std::string val = eq == std::string::npos ? std::string()
                                              : std::string(Trim(std::string_view(param).substr(eq + 1)));
    media.fmtp.emplace_back(std::move(name), std::move(val));
  }
}

}  // namespace

const std::string* CSdpMedia::Param(std::string_view wanted) const {
  for (const auto& [name, value] : fmtp)
    if (name == wanted) return &value;
  return nullptr;
}

CSdpDescription CSdpDescription::Parse(std::string_view text) {
  CSdpDescription d;
  if (text.size() > kSdpReadLimit) text = text.substr(0, kSdpReadLimit);
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 2 || line[1] != '=') continue;
    const char kind = line[0];
    std::string_view value = line.substr(2);
    if (kind == 'm') {
      CSdpMedia m;
      m.name = std::string(NextToken(value, ' '));
      m.port = std::string(NextToken(value, ' '));
      m.transport = std::string(NextToken(value, ' '));
      m.payloadType = ParseDecimal(NextToken(value, ' '), kLastPayloadType).value_or(-1);
      // Static types may come without an rtpmap line, so the rate is preset here; a later rtpmap
      // replaces it.
      if (m.payloadType >= 0 && m.payloadType < 36) m.clockRate = StaticClockRate(m.payloadType);
      d.media.push_back(std::move(m));
    } else if (kind == 'a') {
      // Fetched anew for each line, because adding a section may move the vector's elements.
      // Before the first section only a control attribute is kept, for the session as a whole.
      CSdpMedia* current = d.media.empty() ? nullptr : &d.media.back();
      constexpr std::string_view kRtpmap = "rtpmap:", kFmtp = "fmtp:", kControl = "control:";
      if (value.starts_with(kRtpmap)) {
        if (current) ParseRtpmap(value.substr(kRtpmap.size()), *current, d.payloadTypeMismatch);
      } else if (value.starts_with(kFmtp)) {
        if (current) ParseFmtp(value.substr(kFmtp.size()), *current);
      } else if (value.starts_with(kControl)) {
        (current ? current->control : d.control) = std::string(Trim(value.substr(kControl.size())));
      }
    }
  }
  return d;
}

std::optional<std::vector<std::uint8_t>> HexToBytes(std::string_view hex) {
  // Two digits make a byte, so "01B0" gives 01 and B0. Empty text gives an empty vector, which
  // differs from the failure result.
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return bytes;
}

// Sections are taken in order, so a later video or RTP audio section overrides an earlier one.
CStreamParameters TakeStreamParameters(const CSdpDescription& description) {
  CStreamParameters p;
  for (const CSdpMedia& m : description.media) {
    const bool rtp = m.transport == "RTP/AVP";
    const bool dynamic = m.payloadType >= kFirstDynamicPayloadType;
    if (m.name == "video") {
      if (!(rtp && dynamic && EqualsNoCase(m.encoding, "MP4V-ES"))) {
        // Clears only the flag; size and configuration from an earlier video section stay, so the
        // flag must be checked first.
        p.video = false;
        continue;
      }
      p.video = true;
      unsigned width = 0, height = 0;
      p.videoConfig.clear();
      // The size in the configuration is the starting point, and explicit parameters replace each
      // side separately: 704 x 576 with width=352 becomes 352 x 576. A configuration that is not
      // valid hex is ignored.
      if (const std::string* config = m.Param("config")) {
        if (auto bytes = HexToBytes(*config)) {
          if (const auto size = VolPictureSize(bytes->data(), bytes->size())) {
            width = size->first;
            height = size->second;
          }
          // Moved only after the size has been read from it, and kept even when it yields none.
          p.videoConfig = std::move(*bytes);
        }
      }
      if (const std::string* w = m.Param("width"))
        if (const auto v = DigitsOf(*w)) width = *v;
      if (const std::string* h = m.Param("height"))
        if (const auto v = DigitsOf(*h)) height = *v;
      // One side beyond the limit drops both, so no half-known size is passed on; the flag tells
      // this case from a size that was never given.
      p.sizeRefused = width > kMaxPictureSide || height > kMaxPictureSide;
      p.width = p.sizeRefused ? 0 : static_cast<std::uint16_t>(width);
      p.height = p.sizeRefused ? 0 : static_cast<std::uint16_t>(height);
    } else if (m.name == "audio" && rtp) {
      // Keeps an earlier section's configuration from being paired with this one's audio kind.
      p.aacConfig.reset();
      if (m.payloadType == 0) {
        p.audio = EAudioKind::Pcmu;
      } else if (dynamic && EqualsNoCase(m.encoding, "mpeg4-generic")) {
        p.audio = EAudioKind::Aac;
        if (const std::string* config = m.Param("config")) {
          const auto bytes = HexToBytes(*config);
          // Only the first two bytes are kept; a shorter configuration leaves none.
          if (bytes && bytes->size() >= 2) p.aacConfig = std::array<std::uint8_t, 2>{(*bytes)[0], (*bytes)[1]};
        }
      } else {
        p.audio = EAudioKind::None;
      }
    }
  }
  return p;
}

std::optional<std::string> ReadSdpFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(kSdpReadLimit, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    // A read may return less than asked, so it repeats until the end of the file or the limit;
    // anything beyond the limit is left unread.
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Drops the unused zero bytes. An empty file gives an empty text, not a failure.
  text.resize(got);
  return text;
}

}  // namespace Mpeg4ToMjpeg

/*
 * Turns the text of a session description into an SdpSession that owns a linked list of SdpMedia,
 * and reads the picture size from MPEG-4 configuration bytes. ParseSdp hands the text to Parse,
 * which cuts it into lines; an "m" line appends a media, and the attribute lines after it fill the
 * session's lastMedia, so line order matters. ReadFmtp depends on the encoding name that an
 * earlier rtpmap line stored. Control URLs are resolved after the last line. SplitSdpFields does
 * the word splitting for all the readers and returns views into the given text, so that text must
 * outlive them.
 */
#include "rtsp/Sdp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Copies the text into a field of n bytes, cut to n - 1 and zero-terminated.
template <std::size_t N>
void CopyCut(char (&field)[N], std::string_view text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  // An empty view may hold a null data pointer, which memcpy must not get even for zero bytes.
  if (n > 0) std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// A decimal as atoi reads it (leading blanks, a sign, digits), saturated instead of overflowing.
int ToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The value is held one above the largest int, and further digits bring it back to the same
    // mark, so it cannot overflow. Negated, the mark is exactly the smallest int; otherwise the
    // check below lowers it to 2147483647.
    if (value > 0x7FFFFFFFLL) value = 0x80000000LL;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  return static_cast<int>(value);
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The text after the first "=", or empty.
std::string_view AfterEquals(std::string_view word) {
  const std::size_t eq = word.find('=');
  return eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1);
}

// Any other character counts as 0, which keeps the following digits in their pairs.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Pairs of hexadecimal digits, high nibble first, at most kSdpConfigBytesLimit bytes; a lone
// last digit fills the high nibble of a last byte.
std::vector<std::uint8_t> DecodeHex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size() && bytes.size() < kSdpConfigBytesLimit; i += 2) {
    int value = HexDigit(text[i]) << 4;
    if (i + 1 < text.size()) value |= HexDigit(text[i + 1]);
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

bool IsAbsoluteUrl(const char* url) { return std::strstr(url, "://") != nullptr; }

// Resolves a control against a URL: an absolute control stands alone; otherwise the URL, then
// (unless the control is "*") a "/" when the URL does not end with one, and the control. One
// trailing "/" is removed from the result.
template <std::size_t N>
void ResolveUrl(char (&field)[N], const char* url, const char* control) {
  std::string resolved;
  if (IsAbsoluteUrl(control)) {
    resolved = control;
  } else {
    resolved = url;
    if (std::strcmp(control, "*") != 0) {
      if (resolved.empty() || resolved.back() != '/') resolved += '/';
      resolved += control;
    }
  }
  if (!resolved.empty() && resolved.back() == '/') resolved.pop_back();
  CopyCut(field, resolved);
}

// The parameters of an fmtp value: its words (split at blanks), each split again at ";", as
// the camera writes "profile-level-id=1;config=..." in one word. Lower case.
std::vector<std::string> FmtpParameters(std::string_view value) {
  std::vector<std::string_view> words;
  SplitSdpFields(value.data(), value.size(), ' ', 9, words);
  std::vector<std::string> parameters;
  for (std::string_view word : words) {
    std::size_t start = 0;
    // The end of the word counts as a last separator: start then becomes size + 1 and ends the
    // loop. A trailing ";" yields an empty piece, which is dropped below.
    while (start <= word.size()) {
      std::size_t end = word.find(';', start);
      if (end == std::string_view::npos) end = word.size();
      std::string parameter(word.substr(start, end - start));
      while (!parameter.empty() && (parameter.back() == ' ' || parameter.back() == '\t')) parameter.pop_back();
      std::size_t lead = 0;
      while (lead < parameter.size() && (parameter[lead] == ' ' || parameter[lead] == '\t')) ++lead;
      parameter.erase(0, lead);
      for (char& c : parameter)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (!parameter.empty()) parameters.push_back(std::move(parameter));
      start = end + 1;
    }
  }
  return parameters;
}

// Works only on what the media already knows: without an encoding name from an earlier rtpmap line
// neither branch matches and the parameters have no effect. Names are found by substring in the
// lower-cased parameter.
void ReadFmtp(SdpMedia* media, std::string_view value) {
  // Null when an fmtp line comes before the first "m" line.
  if (media == nullptr) return;
  for (const std::string& parameter : FmtpParameters(value)) {
    const std::string_view word(parameter);
    if (Contains(word, "config")) {
      if (std::strcmp(media->encodingName, "MP4V-ES") == 0) {
        // A media holds a video or an audio format, not both, so setting one drops the other.
        media->audioFormat.reset();
        // Each config starts from a new format object, so a size from an earlier config does not
        // survive one that cannot be read.
        media->videoFormat = std::make_unique<SdpMpeg4VideoFormat>();
        const std::vector<std::uint8_t> bytes = DecodeHex(AfterEquals(word));
        int width = 0, height = 0;
        if (GetMpeg4VolSize(bytes.data(), bytes.size(), width, height)) {
          // Sizes come from 13-bit fields, at most 8191, so the narrowing loses nothing.
          media->videoFormat->width = static_cast<std::uint16_t>(width);
          media->videoFormat->height = static_cast<std::uint16_t>(height);
        }
      } else if (std::strcmp(media->encodingName, "mpeg4-generic") == 0) {
        media->videoFormat.reset();
        if (!media->audioFormat) media->audioFormat = std::make_unique<SdpMpeg4AudioFormat>();
        CopyCut(media->audioFormat->config, AfterEquals(word));
      }
    }
    if (std::strcmp(media->encodingName, "mpeg4-generic") == 0) {
      media->videoFormat.reset();
      // Created once and then kept, so that parameters spread over several words or fmtp lines
      // gather in the same object. Even a bare payload number such as "96" creates it.
      if (!media->audioFormat) media->audioFormat = std::make_unique<SdpMpeg4AudioFormat>();
      SdpMpeg4AudioFormat& format = *media->audioFormat;
      if (Contains(word, "indexdeltalength"))
        format.indexDeltaLength = static_cast<std::uint8_t>(ToInt(AfterEquals(word)));
      else if (Contains(word, "indexlength"))
        format.indexLength = static_cast<std::uint8_t>(ToInt(AfterEquals(word)));
      else if (Contains(word, "sizelength"))
        format.sizeLength = static_cast<std::uint16_t>(ToInt(AfterEquals(word)));
    }
  }
}

// For "96 mpeg4-generic/16000/2" the name is "mpeg4-generic", the clock rate 16000 and the channel
// count 2. Parts that are absent leave their fields as they were.
void ReadRtpmap(SdpMedia& media, std::string_view value) {
  std::vector<std::string_view> words;
  SplitSdpFields(value.data(), value.size(), ' ', 4, words);
  if (words.empty()) return;
  // A payload type that differs from the "m" line is only reported; the mapping is still stored.
  if (ToInt(words[0]) != media.payloadType) std::fputs("sdp err\n", stdout);
  if (words.size() < 2) return;
  std::vector<std::string_view> parts;
  SplitSdpFields(words[1].data(), words[1].size(), '/', 3, parts);
  if (parts.size() >= 1) CopyCut(media.encodingName, parts[0]);
  if (parts.size() >= 2) media.clockRate = ToInt(parts[1]);
  if (parts.size() >= 3) media.channels = ToInt(parts[2]);
}

void ReadConnection(SdpSession& session, std::string_view value) {
  std::vector<std::string_view> words;
  SplitSdpFields(value.data(), value.size(), ' ', 3, words);
  if (words.size() < 3) return;
  const std::string_view address = words[2];
  const std::size_t slash = address.find('/');
  // Without a slash the position is npos, and substr then takes the whole word. "host/127" gives
  // "host" and a ttl of 127.
  CopyCut(session.connectionAddress, address.substr(0, slash));
  if (slash != std::string_view::npos) session.ttl = ToInt(address.substr(slash + 1));
}

void ReadMediaLine(SdpSession& session, std::string_view value, int offset) {
  SdpMedia* media = new SdpMedia();  // owned by the session's list from here on
  // The media is linked before its words are split, because the split may throw; the session's
  // destructor then frees it with the rest of the list.
  if (session.lastMedia != nullptr)
    session.lastMedia->next = media;
  else
    session.firstMedia = media;
  session.lastMedia = media;
  ++session.mediaCount;
  media->lineOffset = offset;
  std::vector<std::string_view> words;
  SplitSdpFields(value.data(), value.size(), ' ', 16, words);
  if (words.size() >= 1) CopyCut(media->mediaType, words[0]);
  if (words.size() >= 2) media->port = ToInt(words[1]);
  if (words.size() >= 3) CopyCut(media->protocol, words[2]);
  // Only the first payload type of the line is kept; further ones are ignored.
  if (words.size() >= 4) media->payloadType = static_cast<std::int8_t>(ToInt(words[3]));
}

// The session stays in its owning pointer until the end, so an exception from any reader frees
// everything built so far.
SdpSession* Parse(const char* text, const char* requestUrl, std::size_t length) {
  SdpSessionPtr session(new SdpSession());
  // Only the stored raw copy is cut; parsing below runs over the full length, so a media's
  // lineOffset can lie beyond the copy.
  session->rawLength = static_cast<int>(length < kSdpRawSize ? length : kSdpRawSize);
  if (session->rawLength > 0) std::memcpy(session->rawSdp, text, static_cast<std::size_t>(session->rawLength));

  bool mediaLevel = false;
  std::size_t at = 0;
  while (at < length) {
    const std::size_t lineStart = at;
    std::size_t end = at;
    while (end < length && text[end] != '\n' && end - at < kSdpLineLimit) ++end;
    std::string_view line(text + at, end - at);
    // A line cut at kSdpLineLimit has no "\n" to step over, so reading goes on at the very next
    // byte and the remainder is taken as a further line.
    at = end < length && text[end] == '\n' ? end + 1 : end;
    // A "\r" is dropped only at a real line end; at a cut it belongs to the content. The test
    // against length comes first so that text[end] is not read past the end.
    if (!line.empty() && line.back() == '\r' && (end == length || text[end] == '\n')) line.remove_suffix(1);

    const std::size_t eq = line.find('=');
    // Requiring something before the "=" also guarantees that line[0] exists.
    if (eq == std::string_view::npos || eq == 0) continue;
    const char type = line[0];
    const std::string_view value = line.substr(eq + 1);
    switch (type) {
      case 'v':
        mediaLevel = false;
        break;
      case 'm':
        mediaLevel = true;
        ReadMediaLine(*session, value, static_cast<int>(lineStart));
        break;
      case 'c':
        if (!mediaLevel) ReadConnection(*session, value);
        break;
      case 'a': {
        std::vector<std::string_view> parts;
        // At most two parts, so colons after the first stay in the value, as a control holding an
        // absolute URL needs.
        SplitSdpFields(value.data(), value.size(), ':', 2, parts);
        if (parts.empty()) break;
        const std::string_view name = parts[0], rest = parts.size() > 1 ? parts[1] : std::string_view();
        // Handled before the level test: it goes to the last media even after a "v" line has
        // returned to session level.
        if (name == "fmtp") {
          ReadFmtp(session->lastMedia, rest);
        } else if (!mediaLevel) {
          if (name == "control") CopyCut(session->sessionControl, rest);
        } else if (name == "rtpmap") {
          // lastMedia cannot be null here, since mediaLevel is set only together with a call of
          // ReadMediaLine, which appends one.
          ReadRtpmap(*session->lastMedia, rest);
        } else if (name == "control") {
          CopyCut(session->lastMedia->control, rest);
        }
        break;
      }
      default:
        break;
    }
  }

  const char* url = requestUrl != nullptr ? requestUrl : "";
  // Resolved only now because control lines may come anywhere. Media controls are resolved against
  // the request URL, not against baseUrl.
  ResolveUrl(session->baseUrl, url, session->sessionControl);
  for (SdpMedia* media = session->firstMedia; media != nullptr; media = media->next)
    ResolveUrl(media->controlUrl, url, media->control);
  return session.release();
}

// Bit reader of GetMpeg4VolSize, most significant bit first; every read checks what is left.
class CBitReader {
 public:
  CBitReader(const std::uint8_t* bytes, std::size_t count) : m_bytes(bytes), m_bits(count * 8) {}
  std::size_t Left() const { return m_bits - m_at; }
  bool Read(unsigned n, std::uint32_t& value) {
    if (n > 32 || Left() < n) return false;
    value = 0;
    for (unsigned i = 0; i < n; ++i, ++m_at)
      value = (value << 1) | ((m_bytes[m_at / 8] >> (7 - m_at % 8)) & 1u);
    return true;
  }
  bool Skip(std::size_t n) {
    if (Left() < n) return false;
    m_at += n;
    return true;
  }

 private:
  const std::uint8_t* m_bytes;
  std::size_t m_bits;
  std::size_t m_at = 0;
};

// Expects the reader just behind the start code of a layer. Fields of no interest must still be
// skipped at their exact width, since the optional ones shift all that follows. The outputs are
// written only on success.
bool ParseVol(CBitReader& bits, int& width, int& height) {
  std::uint32_t v = 0;
  if (bits.Left() < 64 || !bits.Skip(9) || !bits.Read(1, v)) return false;  // random access, type
  if (v != 0 && !bits.Skip(7)) return false;                                  // verid, priority
  if (!bits.Read(4, v)) return false;                                          // aspect_ratio_info
  if (v == 15 && !bits.Skip(16)) return false;                                 // par_width, par_height
  if (!bits.Read(1, v)) return false;                                          // vol_control_parameters
  if (v != 0) {
    if (!bits.Skip(3) || !bits.Read(1, v)) return false;  // chroma_format, low_delay; vbv_parameters
    if (v != 0 && !bits.Skip(79)) return false;
  }
  if (!bits.Read(2, v) || v != 0) return false;  // video_object_layer_shape: rectangular only
  std::uint32_t resolution = 0;
  if (!bits.Skip(1) || !bits.Read(16, resolution) || !bits.Skip(1) || !bits.Read(1, v)) return false;
  if (v != 0) {  // fixed_vop_rate: fixed_vop_time_increment of the bits (resolution - 1) needs
    // A resolution of 30 gives 29, which needs 5 bits; 1 gives 0, which still takes one bit; 0
    // wraps to 0xFFFF and takes 16.
    const std::uint32_t largest = (resolution - 1) & 0xFFFF;
    unsigned n = 1;
    while (n < 16 && (largest >> n) != 0) ++n;
    if (!bits.Skip(n)) return false;
  }
  std::uint32_t w = 0, h = 0;
  if (!bits.Skip(1) || !bits.Read(13, w) || !bits.Skip(1) || !bits.Read(13, h)) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace

SdpSession::~SdpSession() {
  for (SdpMedia* media = firstMedia; media != nullptr;) {
    // The link must be read before the node is deleted.
    SdpMedia* next = media->next;
    delete media;
    media = next;
  }
}

// Null text or a negative length yields a session parsed from empty text, not null; null is
// returned only when memory runs out. The caller releases the result with FreeSdp.
SdpSession* ParseSdp(const char* text, const char* requestUrl, int length) {
  if (text == nullptr || length < 0) length = 0;
  try {
    return Parse(text != nullptr ? text : "", requestUrl, static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return nullptr;  // what was built is freed by its owner on the way out
  }
}

void FreeSdp(SdpSession* session) { delete session; }

// Splits one line into at most maxCount words, the last taking the rest undivided: "a  b c" split
// at blanks with a limit of 2 gives "a" and "b c". Delimiters inside double quotes do not split,
// and the quotes stay in the word. A leading delimiter yields an empty first word, a trailing one
// adds none.
int SplitSdpFields(const char* text, std::size_t length, char delimiter, int maxCount,
                   std::vector<std::string_view>& words) {
  words.clear();
  if (text == nullptr || maxCount <= 0) return 0;
  std::size_t end = 0;  // the text up to the first "\n" (and a "\r" before it)
  while (end < length && text[end] != '\n') ++end;
  if (end < length && end > 0 && text[end - 1] == '\r') --end;

  bool quoted = false;
  std::size_t start = 0, i = 0;
  while (i < end) {
    if (static_cast<int>(words.size()) == maxCount - 1) break;  // the rest is the last word
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == delimiter && !quoted) {
      words.emplace_back(text + start, i - start);
      ++i;
      while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
      start = i;
      continue;
    }
    ++i;
  }
  if (start < end) words.emplace_back(text + start, end - start);
  return static_cast<int>(words.size());
}

bool GetMpeg4VolSize(const std::uint8_t* bytes, std::size_t count, int& width, int& height) {
  // An empty vector may pass null here, which simply means no size.
  if (bytes == nullptr) return false;
  CBitReader bits(bytes, count);
  for (;;) {
    std::uint32_t value = 0;
    if (!bits.Read(32, value)) return false;
    // Slides on byte by byte until the last four bytes read 00 00 01 xx, that is 0x100 to 0x1FF.
    // The bytes 00 00 01 20 give 0x120 and so code 0x20.
    while (value < 0x100 || value > 0x1FF) {
      std::uint32_t byte = 0;
      if (!bits.Read(8, byte)) return false;
      value = (value << 8) | byte;
    }
    const std::uint32_t code = value & 0xFF;
    // Other start codes are passed over and the search resumes behind them. The first layer found
    // decides the result; if it cannot be parsed, no later one is tried.
    if (code < 0x20 || code > 0x2F) continue;
    return ParseVol(bits, width, height);
  }
}

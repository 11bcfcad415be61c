// The stream description of a DESCRIBE reply: ParseSdp reads an SDP text into an SdpSession
// (session control and connection, one SdpMedia per media line with its resolved control URL,
// payload type, encoding, clock rate, channels and the MPEG-4 format parameters).
//
// Every text field is a fixed-size, zero-terminated array: longer values are cut to fit, never
// written past. A description longer than the raw copy is parsed whole; only the copy is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

inline constexpr std::size_t kSdpUrlSize = 1024;      // base URL, controls, control URLs
inline constexpr std::size_t kSdpShortSize = 16;      // address, media type, protocol, encoding, config
inline constexpr std::size_t kSdpRawSize = 4096;      // bytes of the raw copy
inline constexpr std::size_t kSdpLineLimit = 1023;    // characters of one line
inline constexpr std::size_t kSdpConfigBytesLimit = 512;  // bytes of a decoded MP4V-ES config

// MP4V-ES: the picture size of the VOL in the "config" parameter (0 when it did not parse).
struct SdpMpeg4VideoFormat {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// mpeg4-generic: the access-unit header sizes and the "config" text (lower case, cut).
struct SdpMpeg4AudioFormat {
  std::uint16_t sizeLength = 0;
  std::uint8_t indexLength = 0;
  std::uint8_t indexDeltaLength = 0;
  char config[kSdpShortSize] = {};
};

struct SdpMedia {
  SdpMedia* next = nullptr;
  char controlUrl[kSdpUrlSize] = {};  // resolved against the request URL
  char control[kSdpUrlSize] = {};     // the "control" attribute as written
  char mediaType[kSdpShortSize] = {};
  int port = 0;
  char protocol[kSdpShortSize] = {};
  std::int8_t payloadType = 0;  // the first format of the media line
  char encodingName[kSdpShortSize] = {};
  int clockRate = 0;  // 0 when the rtpmap gives none
  int channels = 0;   // 0 when the rtpmap gives none
  int lineOffset = 0; // of the media line in the text
  // The format record: at most one of the two, by the encoding name when the fmtp was read.
  std::unique_ptr<SdpMpeg4VideoFormat> videoFormat;
  std::unique_ptr<SdpMpeg4AudioFormat> audioFormat;
};

struct SdpSession {
  SdpSession() = default;
  ~SdpSession();  // frees the media list
  SdpSession(const SdpSession&) = delete;
  SdpSession& operator=(const SdpSession&) = delete;

  char baseUrl[kSdpUrlSize] = {};
  char sessionControl[kSdpUrlSize] = {};
  char connectionAddress[kSdpShortSize] = {};
  int ttl = 0;
  SdpMedia* firstMedia = nullptr;
  SdpMedia* lastMedia = nullptr;
  int mediaCount = 0;
  char rawSdp[kSdpRawSize + 1] = {};  // the first kSdpRawSize bytes of the text, zero after them
  int rawLength = 0;                  // bytes held in rawSdp
};

// Parses the text (length bytes; a null text reads as empty). The request URL (may be null)
// resolves relative controls. Null only when memory runs out; a medium's rtpmap for another
// payload number writes "sdp err\n" to standard output and is taken all the same.
SdpSession* ParseSdp(const char* text, const char* requestUrl, int length);
// Frees the session with its media and their format records (null is allowed).
void FreeSdp(SdpSession* session);

struct SdpSessionDeleter {
  void operator()(SdpSession* session) const { FreeSdp(session); }
};
using SdpSessionPtr = std::unique_ptr<SdpSession, SdpSessionDeleter>;

// Splits length bytes of text into at most maxCount words at the delimiter: a delimiter outside
// double quotes ends a word and the blanks after it are skipped; a double quote toggles the
// quoted state (the quote stays in the word); "\n" (with a "\r" before it) ends the last word.
// The maxCount-th word is the rest of the text, delimiters included. Words view into the text.
// Answers the number of words.
int SplitSdpFields(const char* text, std::size_t length, char delimiter, int maxCount,
                   std::vector<std::string_view>& words);

// The picture size of the first rectangular video object layer in an MPEG-4 Visual
// configuration. False, with width and height left alone, when there is none, its shape is not
// rectangular or the bytes end inside it.
bool GetMpeg4VolSize(const std::uint8_t* bytes, std::size_t count, int& width, int& height);

// Fuzz entry of the stream description: ParseSdp over an exact copy of the input (so that a
// read past its end is seen), with the request URL taken from the input's first line; every
// field of the result must be zero-terminated inside its array and the media list consistent.
// The input also goes through SplitSdpFields and GetMpeg4VolSize.
#pragma once

#include "rtsp/Sdp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace rtspfuzz {

template <std::size_t N>
void CheckField(const char (&field)[N]) {
  if (std::memchr(field, 0, N) == nullptr) std::abort();
}

inline void FuzzSdp(const std::uint8_t* data, std::size_t size) {
  const std::vector<char> text(data, data + size);
  const char* bytes = text.empty() ? nullptr : text.data();
  const std::string_view all(text.data(), text.size());
  const std::string url(all.substr(0, std::min<std::size_t>(all.find('\n'), 2000)));
  const SdpSessionPtr session(ParseSdp(bytes, url.c_str(), static_cast<int>(text.size())));
  if (!session) std::abort();
  CheckField(session->baseUrl);
  CheckField(session->sessionControl);
  CheckField(session->connectionAddress);
  if (session->rawLength < 0 || std::size_t(session->rawLength) > kSdpRawSize ||
      session->rawSdp[session->rawLength] != 0)
    std::abort();
  int count = 0;
  const SdpMedia* last = nullptr;
  for (const SdpMedia* m = session->firstMedia; m != nullptr; m = m->next, ++count) {
    CheckField(m->controlUrl);
    CheckField(m->control);
    CheckField(m->mediaType);
    CheckField(m->protocol);
    CheckField(m->encodingName);
    if (m->videoFormat && m->audioFormat) std::abort();
    if (m->audioFormat) CheckField(m->audioFormat->config);
    if (m->lineOffset < 0 || std::size_t(m->lineOffset) > size) std::abort();
    last = m;
  }
  if (count != session->mediaCount || last != session->lastMedia) std::abort();

  std::vector<std::string_view> words;
  const int n = SplitSdpFields(bytes, text.size(), ' ', 8, words);
  if (n < 0 || n > 8 || std::size_t(n) != words.size()) std::abort();
  for (std::string_view word : words)
    if (word.data() < text.data() || word.data() + word.size() > text.data() + text.size()) std::abort();
  int width = 0, height = 0;
  if (GetMpeg4VolSize(reinterpret_cast<const std::uint8_t*>(bytes), text.size(), width, height) &&
      (width < 0 || width > 8191 || height < 0 || height > 8191))
    std::abort();
}

}  // namespace rtspfuzz

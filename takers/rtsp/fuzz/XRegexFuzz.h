// Fuzz entry of XRegex::Match: the input up to its first zero byte is the pattern, the rest the
// text. A match must be the text between its offsets, and no match leaves both offsets at -1.
#pragma once

#include "rtsp/XRegex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace rtspfuzz {

inline void FuzzXRegex(const std::uint8_t* data, std::size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = all.find('\0');
  const std::string pattern = all.substr(0, cut);
  const std::string text = cut == std::string::npos ? std::string() : all.substr(cut + 1);
  XRegex regex;
  int start = 0, end = 0;
  const std::string match = regex.Match(text, pattern, start, end);
  if (match.empty()) {
    if (start != -1 || end != -1 || !regex.GetGroups().empty()) std::abort();
    return;
  }
  if (start < 0 || end < start || static_cast<std::size_t>(end) > text.size()) std::abort();
  if (text.compare(static_cast<std::size_t>(start), match.size(), match) != 0) std::abort();
  if (end - start != static_cast<int>(match.size())) std::abort();
}

}  // namespace rtspfuzz

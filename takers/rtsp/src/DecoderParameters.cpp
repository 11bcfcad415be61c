/*
 * Cuts two decoder settings out of raw SDP text by substring search, without splitting it into
 * lines or media. Each takes the first match in the whole text and answers an empty string when
 * its key is missing.
 */
#include "rtsp/DecoderParameters.h"

std::string ExtractSpropParameterSets(const std::string& sdp) {
  static const std::string kKey = "sprop-parameter-sets=";
  const std::size_t at = sdp.find(kKey);
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + kKey.size();
  const std::size_t end = sdp.find_first_of("\n;", start);
  std::string value = sdp.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The cut above stops at "\n" but not at "\r", so a CRLF line leaves a "\r" that this trim
  // removes.
  const char* blanks = " \t\r\n\v\f";
  const std::size_t first = value.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return value.substr(first, value.find_last_not_of(blanks) - first + 1);
}

std::string ExtractAacConfig(const std::string& sdp) {
  static const std::string kMode = "mode=AAC-hbr", kConfig = "config=";
  const std::size_t mode = sdp.find(kMode);
  if (mode == std::string::npos || mode == 0) return std::string();
  // The search starts after the mode text, so a "config=" before it is not seen:
  // "mode=AAC-hbr;config=1210;x" gives "1210".
  const std::size_t at = sdp.find(kConfig, mode + kMode.size());
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + kConfig.size();
  const std::size_t end = sdp.find_first_of(";\r\n", start);
  return sdp.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

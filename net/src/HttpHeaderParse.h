// The header parse that both socket classes share: status line, header lines and body start
// of a header whose end (a match of FindHttpHeaderEnd) is known.
#pragma once

#include <cstddef>
#include <map>
#include <string>

struct CParsedStatus {
  bool hasCode = false;  // a code field followed by a blank was found
  int code = -1;
  std::string reason;
};

// text[0, headerEnd) holds the status line and the header lines; headerEnd points at the
// match. Fills the status and inserts each header under its lower-case name unless present.
// Answers the offset of the body (after the 4, 3 or 2 characters of the match).
std::size_t ParseHttpHeader(const char* text, const char* headerEnd, CParsedStatus* status,
                            std::map<std::string, std::string>* headers);

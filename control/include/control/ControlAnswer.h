// The reader of a camera's answer to a controller command, over the bytes held so far (at most
// the 4096 of the command socket): where the header ends ("\r\n\r\n"), the length it announces
// (held to the socket layer's cap), the status code and reason phrase of its status line, and
// the body after the header up to its first zero byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct CControlAnswer {
  enum State { kIncomplete, kComplete, kRefusedLength };
  State state = kIncomplete;
  std::size_t bodyStart = 0;      // offset of the body, once complete
  std::int64_t announced = -1;    // the Content-Length, -1 when none
  bool hasStatus = false;         // false: the line has no blank, the status stays as it was
  int status = 0;
  std::string reason;
  std::string body;
};

// The status line: the code after the first blank (blanks skipped) up to the next blank or the
// line's end, even without a reason phrase; the rest of the line is the reason phrase.
CControlAnswer ReadControlAnswer(std::string_view held);

/*
 * Splits the bytes received so far into status, reason and body once the blank line that ends the
 * header is there. Before that the answer is returned in its default state, and a Content-Length
 * that is not acceptable ends the parse with the refused state and no status or body.
 */
#include "control/ControlAnswer.h"

#include "ControlText.h"
#include "net/SocketHelpers.h"

#include <strings.h>

CControlAnswer ReadControlAnswer(std::string_view held) {
  CControlAnswer answer;
  const std::size_t end = held.find("\r\n\r\n");
  if (end == std::string_view::npos) return answer;
  // The header lines after the status line, each up to its "\r\n".
  const std::string_view header = held.substr(0, end + 2);
  // The header slice keeps its last "\r\n", so each line looked at here has an end to be found.
  for (std::size_t line = header.find("\r\n"); line != std::string_view::npos && line + 2 < header.size();) {
    const std::size_t from = line + 2;
    const std::size_t next = header.find("\r\n", from);
    const std::string_view text = header.substr(from, next - from);
    if (text.size() >= 15 && strncasecmp(text.data(), "content-length:", 15) == 0) {
      answer.announced = ParsePeerLength(text.data() + 15, text.size() - 15);
      if (!IsAcceptablePeerLength(answer.announced)) {
        answer.state = CControlAnswer::kRefusedLength;
        return answer;
      }
    }
    line = next;
  }
  answer.state = CControlAnswer::kComplete;
  answer.bodyStart = end + 4;
  const std::string_view body = held.substr(answer.bodyStart);
  // The body is whatever has been received up to the first NUL byte; the announced length does not
  // cut it.
  answer.body.assign(body.substr(0, body.find('\0')));
  const std::string_view line = held.substr(0, held.find("\r\n"));
  const std::size_t blank = line.find(' ');
  if (blank != std::string_view::npos) {
    // Several blanks before the status code are skipped; a line with none after them gives status
    // 0 and an empty reason.
    std::size_t from = line.find_first_not_of(' ', blank);
    if (from == std::string_view::npos) from = line.size();
    const std::size_t next = line.find(' ', from);
    answer.hasStatus = true;
    answer.status = control::ReadLeadingInt(std::string(line.substr(from, next == std::string_view::npos ? std::string_view::npos : next - from)));
    answer.reason = next == std::string_view::npos ? std::string() : std::string(line.substr(next + 1));
  }
  return answer;
}

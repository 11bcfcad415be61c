#include "HttpHeaderParse.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// The end of the line that starts at `from`: the next "\n" before `limit`, moved back onto a
// "\r" just before it; `limit` when there is none.
const char* LineEnd(const char* from, const char* limit) {
  const void* lf = std::memchr(from, '\n', static_cast<std::size_t>(limit - from));
  if (lf == nullptr) return limit;
  const char* end = static_cast<const char*>(lf);
  if (end > from && end[-1] == '\r') --end;
  return end;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::size_t ParseHttpHeader(const char* text, const char* headerEnd, CParsedStatus* status,
                            std::map<std::string, std::string>* headers) {
  // The match itself holds the line break that ends the last line, so lines are looked for up
  // to just after its first "\n".
  const char* matchLf = static_cast<const char*>(std::memchr(headerEnd, '\n', 2));
  const char* limit = matchLf ? matchLf + 1 : headerEnd;

  const char* statusEnd = LineEnd(text, limit);
  const char* blank = static_cast<const char*>(std::memchr(text, ' ', static_cast<std::size_t>(statusEnd - text)));
  if (blank != nullptr) {
    const char* field = blank;
    while (field < statusEnd && *field == ' ') ++field;
    const char* fieldEnd = static_cast<const char*>(std::memchr(field, ' ', static_cast<std::size_t>(statusEnd - field)));
    if (fieldEnd != nullptr) {
      status->hasCode = true;
      status->code = std::atoi(std::string(field, fieldEnd).c_str());
      status->reason.assign(fieldEnd + 1, statusEnd);
    }
  }

  const char* line = statusEnd;
  line += (line[0] == '\r' && line + 1 < limit && line[1] == '\n') ? 2 : 1;
  while (line < headerEnd) {
    const char* end = LineEnd(line, limit);
    const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<std::size_t>(end - line)));
    if (colon != nullptr) {
      std::string name(line, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const char* value = colon + 1;
      while (value < end && IsBlank(*value)) ++value;
      headers->emplace(std::move(name), std::string(value, end));
    }
    if (end >= limit) break;
    line = end + ((end[0] == '\r' && end + 1 < limit && end[1] == '\n') ? 2 : 1);
  }

  if (std::strncmp(headerEnd, "\r\n\r\n", 4) == 0) return static_cast<std::size_t>(headerEnd - text) + 4;
  if (std::strncmp(headerEnd, "\n\r\n", 3) == 0) return static_cast<std::size_t>(headerEnd - text) + 3;
  return static_cast<std::size_t>(headerEnd - text) + 2;
}

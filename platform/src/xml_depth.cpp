#include "platform/xml_depth.h"

namespace platform {

namespace {

// Position just past the first `end` at or after `from`; the end of the text when there is none.
std::size_t SkipPast(std::string_view bytes, std::size_t from, std::string_view end) {
  const std::size_t at = bytes.find(end, from);
  return at == std::string_view::npos ? bytes.size() : at + end.size();
}

// A document type: up to its '>', with a bracketed internal subset skipped as a whole.
std::size_t SkipDoctype(std::string_view bytes, std::size_t from) {
  std::size_t brackets = 0;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      if (brackets > 0) --brackets;
    } else if (c == '>' && brackets == 0) {
      return i + 1;
    }
  }
  return bytes.size();
}

}  // namespace

std::size_t XmlElementDepth(std::string_view bytes, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t open = bytes.find('<', i);
    if (open == std::string_view::npos) break;
    const std::string_view rest = bytes.substr(open);
    if (rest.substr(0, 4) == "<!--") {
      i = SkipPast(bytes, open + 4, "-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      i = SkipPast(bytes, open + 9, "]]>");
    } else if (rest.substr(0, 2) == "<?") {
      i = SkipPast(bytes, open + 2, "?>");
    } else if (rest.substr(0, 9) == "<!DOCTYPE") {
      i = SkipDoctype(bytes, open + 9);
    } else if (rest.substr(0, 2) == "<!") {
      i = SkipPast(bytes, open + 2, ">");
    } else if (rest.substr(0, 2) == "</") {
      if (depth > 0) --depth;
      i = SkipPast(bytes, open + 2, ">");
    } else {
      // A start tag: to its '>' outside quoted values; "/>" closes it at once.
      char quote = 0;
      std::size_t j = open + 1;
      bool closed = false;
      for (; j < bytes.size(); ++j) {
        const char c = bytes[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          closed = j > open + 1 && bytes[j - 1] == '/';
          break;
        }
      }
      // An empty element is entered and left at once; an unfinished tag still counts, as the
      // parser enters the element before it fails.
      if (depth + 1 > deepest) deepest = depth + 1;
      if (deepest > limit) return limit + 1;
      if (!closed) ++depth;
      i = j < bytes.size() ? j + 1 : bytes.size();
    }
  }
  return deepest;
}

}  // namespace platform

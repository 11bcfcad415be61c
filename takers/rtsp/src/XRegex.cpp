// XRegex: literal texts and fixed-width digit groups (see XRegex.h).
#include "rtsp/XRegex.h"

#include <climits>
#include <cstddef>

namespace {

constexpr const char* kDigits = "0123456789";

// Reads a group body ("\d\d..."); false for any other token or an empty one.
bool ParseGroupBody(const std::string& body, XRegex::Group& group) {
  std::size_t pos = 0;
  while (pos < body.size()) {
    if (body[pos] != '\\') return false;  // text outside a token
    const std::size_t next = body.find('\\', pos + 1);
    const std::string token = body.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
    if (token != "d") return false;  // other token, or empty (doubled or trailing backslash)
    group.classes.emplace_back(kDigits);
    ++group.width;
    pos = next == std::string::npos ? body.size() : next;
  }
  return true;
}

}  // namespace

XRegex::~XRegex() = default;

bool XRegex::ParsePattern(const std::string& pattern, std::vector<std::string>& literals,
                          std::vector<Group>& groups) {
  literals.clear();
  groups.clear();
  if (pattern.compare(0, 2, "*{") == 0) return false;  // no leading literal
  const std::size_t size = pattern.size();
  std::size_t p = 0;
  while (true) {
    std::size_t begin = pattern.find_first_not_of("*{", p);
    if (begin == std::string::npos) break;  // nothing left
    std::size_t stop = pattern.find_first_of("*{", begin);
    const std::string literal = pattern.substr(begin, stop == std::string::npos ? std::string::npos : stop - begin);
    bool last = true;
    p = stop == std::string::npos ? size + 1 : stop + 1;  // behind the character that ended it
    if (p < size) {
      const std::size_t e = pattern.find('}', p);
      if (e != std::string::npos) {
        Group group;
        if (!ParseGroupBody(pattern.substr(p + 1, e - p - 1), group)) return false;
        groups.push_back(std::move(group));
        p = e + 1;
        last = false;
      }
    }
    if (!literal.empty()) literals.push_back(literal);
    if (last) break;
  }
  return true;
}

std::string XRegex::MatchParsed(const std::string& text, const std::vector<std::string>& literals,
                                const std::vector<Group>& groups, int& start) {
  std::string match;
  start = -1;
  m_groups.clear();
  std::size_t li = 0, gi = 0, q = 0;
  // The first occurrence of each literal from the last searched offset: a later search from an
  // offset up to that occurrence has the same answer, which keeps the attempts linear overall.
  std::vector<std::size_t> searchedFrom(literals.size(), std::string::npos);
  std::vector<std::size_t> occurrence(literals.size(), std::string::npos);
  const auto find = [&](std::size_t index, std::size_t from) {
    if (searchedFrom[index] != std::string::npos && searchedFrom[index] <= from &&
        (occurrence[index] == std::string::npos || from <= occurrence[index]))
      return occurrence[index];
    searchedFrom[index] = from;
    occurrence[index] = text.find(literals[index], from);
    return occurrence[index];
  };
  while (li < literals.size()) {
    std::size_t gapBegin;
    if (li == 0) {
      if (q > text.size()) break;
      const std::size_t at = find(0, q);
      if (at == std::string::npos) break;
      q = at;
      match = literals[0];
      start = static_cast<int>(q);
      ++li;
      if (li >= literals.size()) break;  // a group after the last literal is never matched
      gapBegin = q + literals[0].size();
    } else {
      gapBegin = q;
    }
    if (gi >= groups.size()) break;
    const std::string& literal = literals[li];
    const Group& group = groups[gi];
    const std::size_t found = find(li, gapBegin);
    // A literal that does not occur ends the search: a match never holds text it lacks.
    if (found == std::string::npos) {
      match.clear();
      m_groups.clear();
      break;
    }
    bool ok = found - gapBegin == static_cast<std::size_t>(group.width);
    std::string run;
    for (std::size_t i = 0; ok && i < group.classes.size(); ++i) {
      const char c = text[gapBegin + i];
      if (group.classes[i].find(c) == std::string::npos) ok = false;
      run += c;
    }
    if (ok) {
      if (!m_groups.empty()) m_groups += ',';
      m_groups += run;
      match += run;
      match += literal;
      q = gapBegin + run.size() + literal.size();
      ++li;
      ++gi;
    } else {
      match.clear();
      m_groups.clear();
      li = 0;
      gi = 0;
      q = gapBegin;
    }
  }
  if (match.empty()) start = -1;
  return match;
}

std::string XRegex::Match(const std::string& text, const std::string& pattern, int& start, int& end) {
  m_groups.clear();
  start = -1;
  end = -1;
  std::vector<std::string> literals;
  std::vector<Group> groups;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  if (!ParsePattern(pattern, literals, groups) || groups.empty()) return {};
  std::string match = MatchParsed(text, literals, groups, start);
  if (match.empty()) {
    start = -1;
    m_groups.clear();
    return {};
  }
  end = start + static_cast<int>(match.size());
  return match;
}

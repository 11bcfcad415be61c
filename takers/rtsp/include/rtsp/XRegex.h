// XRegex: the small matcher of fixed-width values in camera replies. A pattern is a literal
// followed by pairs of a group and a literal, a group being "*{" one or more "\d" "}" (one
// decimal digit each): "Index=*{\d\d\d}," finds "Index=042," and keeps "042" as group text.
// Patterns outside that form (other tokens, doubled or trailing backslashes, a leading "*{")
// never match. Not a regular-expression engine.
#pragma once

#include <string>
#include <vector>

class XRegex {
 public:
  struct Group {
    int width = 0;
    std::vector<std::string> classes;  // one digit class per "\d" token
  };

  XRegex() = default;
  virtual ~XRegex();

  // The matched text, its offsets in `text` (both -1 when there is none); keeps the group text.
  std::string Match(const std::string& text, const std::string& pattern, int& start, int& end);
  // Texts of the groups of the last Match, in pattern order, joined by ",".
  const std::string& GetGroups() const { return m_groups; }

  // Splits a pattern into its literals (empty ones dropped) and groups; false for a refused
  // pattern (lists then undefined).
  static bool ParsePattern(const std::string& pattern, std::vector<std::string>& literals,
                           std::vector<Group>& groups);
  // Runs a parsed pattern over `text`: the match, its start (-1 when none), and the groups.
  std::string MatchParsed(const std::string& text, const std::vector<std::string>& literals,
                          const std::vector<Group>& groups, int& start);

 private:
  std::string m_groups;
};

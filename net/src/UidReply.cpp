/*
 * Pulls a UID out of a reply body with a configurable regular expression, whose first capture
 * group must hold it. No match, an empty group or an unusable UID gives an empty string.
 */
#include "net/UidReply.h"

#include "net/SocketHelpers.h"

#include <boost/regex.hpp>

namespace {

// The search resumes behind the inserted text, so a replacement is not scanned again; an empty
// "what" would never end.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

std::string ExtractUidFromReply(std::string body, std::string expression, UidMatch how) {
  if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);
  // Turns a backslash followed by a letter, two characters in the setting, into the one control
  // character.
  ReplaceAll(expression, "\\r", "\r");
  ReplaceAll(expression, "\\n", "\n");
  std::string plain;
  plain.reserve(body.size());
  // Without carriage returns, a CRLF line end in the body reads as a single newline to the
  // pattern.
  for (const char c : body)
    if (c != '\r') plain.push_back(c);
  const boost::regex pattern(expression, boost::regex::perl);  // throws for an expression that does not compile
  boost::smatch match;
  const bool found =
      how == UidMatch::kWholeBody ? boost::regex_match(plain, match, pattern) : boost::regex_search(plain, match, pattern);
  if (found && match.size() > 1 && match[1].matched && match[1].length() > 0) {
    const std::string uid = match[1].str();
    if (IsUsableUid(uid)) return uid;
  }
  return {};
}

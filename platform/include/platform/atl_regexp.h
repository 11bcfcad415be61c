// Patterns of the ATL regular-expression class, rewritten for Boost.Regex (Perl syntax, wide
// text). In the ATL syntax braces make the match groups, numbered by their opening brace from 0;
// parentheses only group; \a \b \c \d \h \n \q \w \z are abbreviations of classes; "!" negates
// the atom after it; "^" at the start and "$" at the end anchor. The rewrite keeps the group
// numbering: group k of the pattern is sub-match k + 1 of the result.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// False when the pattern is malformed (an unclosed group or class, a lone closer, a trailing
// backslash or "!"); `perl` and `groups` are then unspecified.
bool TranslateAtlRegExp(std::wstring_view pattern, std::wstring& perl, unsigned& groups);

}  // namespace platform

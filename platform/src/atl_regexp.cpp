/*
 * Rewrites an ATL-style regular expression into Perl syntax in one left-to-right pass by recursive
 * descent. Sequence reads atoms up to a closer, Atom turns one construct into its Perl form, and a
 * group calls Sequence again for its contents. They share the read position m_pos and the output
 * m_out, and a false from one of them abandons the whole translation.
 */
#include "platform/atl_regexp.h"

namespace platform {

namespace {

class CTranslator {
 public:
  explicit CTranslator(std::wstring_view pattern) : m_in(pattern) {}

  // Writes perl and groups only on success. The output is moved out, so one object serves one run.
  bool Run(std::wstring& perl, unsigned& groups) {
    if (!Sequence(0)) return false;
    if (m_pos != m_in.size()) return false;  // a lone closer
    perl = std::move(m_out);
    groups = m_groups;
    return true;
  }

 private:
  // Atoms up to the closer of the open group (0 at the top level).
  bool Sequence(wchar_t closer) {
    if (++m_depth > kMaxDepth) return false;
    while (m_pos < m_in.size()) {
      const wchar_t c = m_in[m_pos];
      if (c == L'}' || c == L')') {
        // The matching closer stays unread here; the group's case in Atom steps over it.
        if (c != closer) return false;
        --m_depth;
        return true;
      }
      if (!Atom()) return false;
    }
    --m_depth;
    return closer == 0;
  }

  bool Atom() {
    const wchar_t c = m_in[m_pos++];
    switch (c) {
      case L'\\':
        return Escape();
      case L'{':
        // Braces capture and parentheses do not: {a}(b){c} becomes (a)(?:b)(c) with two groups.
        ++m_groups;
        m_out += L'(';
        if (!Sequence(L'}')) return false;
        ++m_pos;
        m_out += L')';
        return true;
      case L'(':
        m_out += L"(?:";
        if (!Sequence(L')')) return false;
        ++m_pos;
        m_out += L')';
        return true;
      case L'[':
        return Class();
      case L'!':
        if (m_pos >= m_in.size() || m_in[m_pos] == L'}' || m_in[m_pos] == L')') return false;
        m_out += L"(?!";
        // The negation covers a single atom, so !ab becomes (?!a)b.
        if (!Atom()) return false;
        m_out += L')';
        return true;
      case L'.':
      case L'|':
      case L'*':
      case L'+':
      case L'?':
        m_out += c;
        return true;
      case L'^':
        // m_pos is already past the character, so 1 means the pattern's first; a^b becomes a\^b.
        m_out += m_pos == 1 ? L"^" : L"\\^";
        return true;
      case L'$':
        // \z holds at the very end, whereas Perl's $ may also match before a final newline.
        m_out += m_pos == m_in.size() ? L"\\z" : L"\\$";
        return true;
      default:
        Literal(c);
        return true;
    }
  }

  bool Escape() {
    if (m_pos >= m_in.size()) return false;
    const wchar_t c = m_in[m_pos++];
    switch (c) {
      case L'a': m_out += L"[a-zA-Z0-9]"; break;
      case L'b': m_out += L"[ \\t]"; break;
      case L'c': m_out += L"[a-zA-Z]"; break;
      case L'd': m_out += L"[0-9]"; break;
      case L'h': m_out += L"[0-9a-fA-F]"; break;
      case L'n': m_out += L"(?:\\r|\\r?\\n)"; break;
      case L'q': m_out += L"(?:\"[^\"]*\"|'[^']*')"; break;
      case L'w': m_out += L"(?:[a-zA-Z]+)"; break;
      case L'z': m_out += L"(?:[0-9]+)"; break;
      default: Literal(c); break;
    }
    return true;
  }

  // A bracketed class, copied with its members made literal.
  bool Class() {
    m_out += L'[';
    if (m_pos < m_in.size() && m_in[m_pos] == L'^') {
      m_out += L'^';
      ++m_pos;
    }
    bool empty = true;
    while (m_pos < m_in.size()) {
      wchar_t c = m_in[m_pos++];
      if (c == L']') {
        if (empty) return false;
        m_out += L']';
        return true;
      }
      empty = false;
      // A bare hyphen passes through as the range sign, while an escaped one reaches ClassMember
      // and stays literal.
      if (c == L'-') {
        m_out += L'-';
        continue;
      }
      if (c == L'\\') {
        if (m_pos >= m_in.size()) return false;
        c = m_in[m_pos++];
      }
      ClassMember(c);
    }
    return false;
  }

  void Literal(wchar_t c) {
    if (std::wstring_view(L"\\^$.|?*+()[]{}").find(c) != std::wstring_view::npos) m_out += L'\\';
    m_out += c;
  }
  void ClassMember(wchar_t c) {
    if (std::wstring_view(L"\\]^-[").find(c) != std::wstring_view::npos) m_out += L'\\';
    m_out += c;
  }

  std::wstring_view m_in;
  // Groups nest at most this deep (the rewrite recurses once per level).
  static constexpr int kMaxDepth = 200;
  int m_depth = 0;
  std::size_t m_pos = 0;
  std::wstring m_out;
  unsigned m_groups = 0;
};

}  // namespace

bool TranslateAtlRegExp(std::wstring_view pattern, std::wstring& perl, unsigned& groups) {
  return CTranslator(pattern).Run(perl, groups);
}

}  // namespace platform

// UI texts used as formats. A text comes from the resource pack, so it is never handed to
// printf: it is checked against the arguments the call supplies and formatted here. A text may
// hold "%%" and exactly one conversion per argument, in order, of the argument's kind:
//   text    "%s"
//   integer "%d", with an optional "0" flag and a width of at most two digits ("%04d")
//   number  "%g" (printf's %g: six significant digits, locale-independent)
// Anything else ("%n", "%x", "%ls", a missing or an extra conversion) refuses the whole text.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

class CFormatArg {
 public:
  enum class Kind { kText, kInteger, kNumber };

  CFormatArg(std::wstring_view text) : m_kind(Kind::kText), m_text(text) {}
  CFormatArg(const wchar_t* text) : m_kind(Kind::kText), m_text(text ? text : L"") {}
  CFormatArg(const std::wstring& text) : m_kind(Kind::kText), m_text(text) {}
  CFormatArg(int value) : m_kind(Kind::kInteger), m_integer(value) {}
  CFormatArg(long long value) : m_kind(Kind::kInteger), m_integer(value) {}
  CFormatArg(double value) : m_kind(Kind::kNumber), m_number(value) {}

  Kind GetKind() const { return m_kind; }
  std::wstring_view Text() const { return m_text; }
  long long Integer() const { return m_integer; }
  double Number() const { return m_number; }

 private:
  Kind m_kind;
  std::wstring_view m_text;
  long long m_integer = 0;
  double m_number = 0;
};

// The formatted text, or nothing when format does not fit the arguments.
std::optional<std::wstring> FormatUiText(std::wstring_view format, std::initializer_list<CFormatArg> args);

// The formatted pack text, or, when it does not fit, the same arguments in fallback (a format
// of the caller's own that fits them).
std::wstring FormatUiTextOr(std::wstring_view format, std::wstring_view fallback,
                            std::initializer_list<CFormatArg> args);

}  // namespace shell

// Text conversions at the boundaries: wide text in code is std::wstring (UTF-32 on Linux),
// UTF-16 where files, wire formats and BSTRs define it, UTF-8 for narrow texts, and CP932
// for the "ANSI code page" of old record layouts and paths. Invalid input never throws:
// undecodable units become U+FFFD (or '?' when encoding to CP932).
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

std::wstring Cp932ToWide(std::string_view text);
std::string WideToCp932(std::wstring_view text);

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Count of UTF-16 units that a wide text takes (limits given in "units" count these).
std::size_t Utf16Length(std::wstring_view text);

// Compares two wide texts in the order of their UTF-16 forms, unit by unit (characters above
// U+FFFF sort before U+E000..U+FFFF there, unlike in code-point order), without converting
// them: negative, 0 or positive. Invalid characters compare as U+FFFD, as they convert.
int CompareUtf16(std::wstring_view a, std::wstring_view b);

// CompareUtf16 as an ordering for sorted containers of wide texts.
struct Utf16Less {
  using is_transparent = void;
  bool operator()(std::wstring_view a, std::wstring_view b) const { return CompareUtf16(a, b) < 0; }
};

}  // namespace platform

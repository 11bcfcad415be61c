// Class and interface ids: the 128-bit GUID with its registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hexadecimal when formatted; either
// case when parsed).
#pragma once

#include "platform/com/types.h"

#include <optional>
#include <string>
#include <string_view>

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL = {};

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

namespace platform {

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses the braced text form; false when the text is anything else.
template <class Char>
constexpr bool ParseGuidText(std::basic_string_view<Char> text, GUID& out) {
  if (text.size() != 38 || text[0] != Char('{') || text[37] != Char('}')) return false;
  std::uint64_t fields[5] = {};
  constexpr int kWidths[5] = {8, 4, 4, 4, 12};
  std::size_t at = 1;
  for (int f = 0; f < 5; ++f) {
    if (f > 0) {
      if (text[at] != Char('-')) return false;
      ++at;
    }
    for (int k = 0; k < kWidths[f]; ++k, ++at) {
      const auto c = text[at];
      const int d = c > 0x7F ? -1 : HexDigit(static_cast<char>(c));
      if (d < 0) return false;
      fields[f] = (fields[f] << 4) | static_cast<std::uint64_t>(d);
    }
  }
  out.Data1 = static_cast<DWORD>(fields[0]);
  out.Data2 = static_cast<WORD>(fields[1]);
  out.Data3 = static_cast<WORD>(fields[2]);
  out.Data4[0] = static_cast<BYTE>(fields[3] >> 8);
  out.Data4[1] = static_cast<BYTE>(fields[3]);
  for (int k = 0; k < 6; ++k) out.Data4[2 + k] = static_cast<BYTE>(fields[4] >> (8 * (5 - k)));
  return true;
}
}  // namespace detail

// A GUID from its braced text at compile time ("{...}"); an invalid text does not compile.
consteval GUID MakeGuid(std::string_view text) {
  GUID g{};
  if (!detail::ParseGuidText(text, g)) throw "invalid GUID text";
  return g;
}

std::optional<GUID> ParseGuid(std::string_view text);
std::optional<GUID> ParseGuid(std::wstring_view text);
std::wstring FormatGuid(REFGUID guid);       // "{75B58547-3D33-4D22-B42C-329979C2BAA2}"
std::string FormatGuidUtf8(REFGUID guid);

}  // namespace platform

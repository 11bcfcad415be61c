/*
 * Converts GUIDs to and from text; parsing gives nullopt for refused text, and the wide formatter
 * reuses the narrow one.
 */
#include "platform/com/guid.h"

#include <cstdio>

namespace platform {

std::optional<GUID> ParseGuid(std::string_view text) {
  GUID g{};
  if (!detail::ParseGuidText(text, g)) return std::nullopt;
  return g;
}

std::optional<GUID> ParseGuid(std::wstring_view text) {
  GUID g{};
  if (!detail::ParseGuidText(text, g)) return std::nullopt;
  return g;
}

std::string FormatGuidUtf8(REFGUID g) {
  // Two braces, four hyphens and 32 hex digits make 38 characters; the last byte is the
  // terminator.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                unsigned(g.Data1), unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::wstring FormatGuid(REFGUID g) {
  const std::string text = FormatGuidUtf8(g);
  // Widening char by char is exact because the text is plain ASCII.
  return std::wstring(text.begin(), text.end());
}

}  // namespace platform

/*
 * Writes debug text to stderr, flushing each time, but only while the KESTRA_TRACE environment
 * variable exists, whatever its value; wide text goes through UTF-8 to the narrow overload.
 */
#include "platform/trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text.h"

namespace platform {

bool IsTraceEnabled() { return std::getenv("KESTRA_TRACE") != nullptr; }

void OutputDebugString(std::string_view text) {
  if (text.empty() || !IsTraceEnabled()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void OutputDebugString(std::wstring_view text) {
  if (text.empty() || !IsTraceEnabled()) return;
  OutputDebugString(std::string_view(WideToUtf8(text)));
}

}  // namespace platform

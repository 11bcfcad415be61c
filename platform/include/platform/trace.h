// The debugger trace of the tree: what the libraries send to the debugger reaches standard
// error when the environment variable KESTRA_TRACE is set, and goes nowhere otherwise.
#pragma once

#include <string_view>

namespace platform {

// True when KESTRA_TRACE is set (checked at every call, so tests may set it at run time).
bool IsTraceEnabled();

// Writes the text as given (callers end their lines themselves), in one write, so that the
// lines of several threads do not interleave. Wide text is written as UTF-8.
void OutputDebugString(std::string_view text);
void OutputDebugString(std::wstring_view text);

}  // namespace platform

// The texts that every exception thrown in one source file carries: the file's revision and
// its source-file text, in the one form "./Name.cpp" from which the logic family makes its
// location tag. Each source file declares one site and throws through it.
#pragma once

#include "KestraLib/Exception.h"

#include <string>

namespace KestraLib {

struct CThrowSite {
  const char* revision;
  const char* source;

  template <typename E>
  [[noreturn]] void Throw(int line, const wchar_t* message) const {
    throw E(revision, source, line, message);
  }
  template <typename E>
  [[noreturn]] void Throw(int line, const std::wstring& message) const {
    throw E(revision, source, line, message.c_str());
  }
};

}  // namespace KestraLib

// The exception that carries an HRESULT out of library code (AtlThrow), for callers that
// catch failures of calendar conversions and the like by their result code.
#pragma once

#include "platform/com/types.h"

#include <exception>

#include "platform/export.h"

namespace ATL {

class KESTRA_VISIBLE CAtlException : public std::exception {
 public:
  explicit CAtlException(HRESULT result) noexcept : m_result(result) {}
  HRESULT Result() const noexcept { return m_result; }
  operator HRESULT() const noexcept { return m_result; }
  const char* what() const noexcept override { return "ATL::CAtlException"; }

 private:
  HRESULT m_result;
};

[[noreturn]] inline void AtlThrow(HRESULT result) { throw CAtlException(result); }

}  // namespace ATL

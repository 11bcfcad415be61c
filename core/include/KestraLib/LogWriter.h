// A log writer of the host: the configuration checkers write their lines through it.
#pragma once

#include "platform/export.h"

#include <string>

namespace KestraLib {

class KESTRA_VISIBLE ILogWriter {
 public:
  virtual ~ILogWriter() = default;
  // Writes one line.
  virtual void Write(const std::wstring& line) = 0;

 protected:
  ILogWriter() = default;
  ILogWriter(const ILogWriter&) = default;
  ILogWriter& operator=(const ILogWriter&) = default;
};

}  // namespace KestraLib

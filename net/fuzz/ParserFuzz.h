// Fuzz entries of the camera error mapping and the template arithmetic. A crash, a read
// outside a buffer or a hang is a failure; refused input is expected.
//   FuzzErrorParse: the first four bytes choose the error type and code, the rest is the text
//     of a mapping file.
//   FuzzFormula: the input is one expression.
#pragma once

#include "net/ExceptionParse.h"
#include "net/FormulaParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline void FuzzErrorParse(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  const int type = data[0] % 6;
  const int code = static_cast<std::int16_t>(data[1] | (data[2] << 8)) * (data[3] % 2 ? 1 : 100);
  const std::string xml(reinterpret_cast<const char*>(data + 4), size - 4);
  const auto e = CExceptionParse::CreateExceptionFromText(xml, type, code, L"caller", "Fuzz", "$Rev: 1 $", 1);
  (void)e->GetDescription();
}

inline void FuzzFormula(const std::uint8_t* data, std::size_t size) {
  FormulaParser parser(std::string(reinterpret_cast<const char*>(data), size));
  (void)parser.Evaluate();
  (void)parser.Evaluate();
}

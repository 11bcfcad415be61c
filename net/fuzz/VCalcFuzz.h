// Fuzz entry of the evaluator: the input is split at line breaks into several texts, all
// evaluated by one object, so that variables and answers carry from one text to the next.
// Rejected texts are expected; a crash, an overflow or a hang is a failure.
#pragma once

#include "net/VCalcParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline void FuzzVCalc(const std::uint8_t* data, std::size_t size) {
  CVCalcParser parser;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    try {
      parser.Evaluate(input.substr(start, end - start));
    } catch (const CVCalcParserException&) {
    }
    start = end + 1;
  }
}

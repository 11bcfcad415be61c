// Fuzz target: the input as the answer of a recording-server SOAP call.
#include <cstddef>
#include <cstdint>

#include "SoapAnswerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SoapAnswerFuzz::ReadAnswer(data, size);
  return 0;
}

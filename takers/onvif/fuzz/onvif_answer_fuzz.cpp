// libFuzzer target of the ONVIF answer readers (see OnvifAnswerFuzz.h).
#include "OnvifAnswerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzOnvifAnswer(data, size);
  return 0;
}

// libFuzzer target of the MPEG-4 frame scan (see Mpeg4FrameFuzz.h).
#include "Mpeg4FrameFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzMpeg4Frame(data, size);
  return 0;
}

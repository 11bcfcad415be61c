// Fuzz target: the input as a camera-model file, parsed against several cameras.
#include "ModelXmlFuzz.h"
#include "fuzzreplay/FuzzFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ModelXmlFuzz::ParseModelBytes(fuzzreplay::FuzzFolder("model-xml-fuzz") / "model.xml", data, size);
  return 0;
}

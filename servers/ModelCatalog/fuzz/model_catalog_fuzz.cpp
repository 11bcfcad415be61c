// Fuzz target: the input as a camera-model file read by the model catalogue.
#include "CatalogFuzz.h"
#include "fuzzreplay/FuzzFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CatalogFuzz::ReadModelBytes(fuzzreplay::FuzzFolder("model-catalog-fuzz") / "model.xml", data, size);
  return 0;
}

// Fuzz target: the input as the COM class registry file.
#include "SettingsFuzz.h"
#include "fuzzreplay/FuzzFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SettingsFuzz::ClassRegistryBytes(fuzzreplay::FuzzFolder("class-registry-fuzz") / "classes.ini", data, size);
  return 0;
}

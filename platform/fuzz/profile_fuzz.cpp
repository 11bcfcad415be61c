// Fuzz target: the input as a private-profile settings file.
#include "SettingsFuzz.h"
#include "fuzzreplay/FuzzFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SettingsFuzz::ProfileBytes(fuzzreplay::FuzzFolder("profile-fuzz") / "settings.ini", data, size);
  return 0;
}

/*
 * Loads the input as a pack and, if it is accepted, reads every entry and then the whole pack
 * through the public lookups, so that a bad offset or size shows up as an invalid read.
 */
#include "FuzzTargets.h"

#include <vector>

#include "UiResources/ResourceMaster.h"

namespace UiResources {

void FuzzPackLoader(const std::uint8_t* data, std::size_t size) {
  ResourceMaster master;
  if (!master.LoadFromBytes(std::vector<std::uint8_t>(data, data + size))) return;
  // Volatile keeps the compiler from dropping the reads whose results are otherwise unused.
  volatile std::uint32_t sink = 0;
  std::vector<std::uint8_t> copy;
  for (const std::uint32_t id : master.Ids()) {
    const int asId = static_cast<int>(id);
    if (const char16_t* text = master.GetText(asId))
      for (const char16_t* c = text; *c != 0; ++c) sink = sink + *c;
    const int bytes = master.GetBinary(asId, nullptr, 0);
    // The extra byte keeps the buffer non-null for an empty entry, since null would ask for the
    // size, and offers more room than the entry fills.
    copy.assign(static_cast<std::size_t>(bytes) + 1, 0);
    sink = sink + static_cast<std::uint32_t>(master.GetBinary(asId, copy.data(), bytes + 1));
  }
  copy.assign(static_cast<std::size_t>(master.GetWholeFile(nullptr, 0)), 0);
  sink = sink + static_cast<std::uint32_t>(
                    master.GetWholeFile(copy.data(), static_cast<int>(copy.size())));
}

}  // namespace UiResources

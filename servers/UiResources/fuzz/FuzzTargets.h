// Fuzz entry point of the resource pack loader. It takes one input and must neither crash nor
// read outside the pack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace UiResources {

// The input is the stored (scrambled) bytes of a pack file: loaded, then every served entry
// read whole through the text, binary and whole-pack lookups.
void FuzzPackLoader(const std::uint8_t* data, std::size_t size);

}  // namespace UiResources

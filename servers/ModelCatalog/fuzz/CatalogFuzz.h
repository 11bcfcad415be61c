// The fuzz entry of the model catalogue's file reading: the bytes as a camera-model file, read
// by the quick scan and by the full read. Shared by the libFuzzer target and the seed replay
// test of servers/ModelCatalog/tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace CatalogFuzz {

// Reads data as the model file at path (overwritten): the element tree, the quick scan's
// version and model id, and every answer of the full read.
void ReadModelBytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

// The camera-model files of the source tree, the seeds besides the hostile model files.
std::vector<std::filesystem::path> SeedFiles();

}  // namespace CatalogFuzz

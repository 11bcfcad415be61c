// The fuzz entry of the camera-model parser: the bytes are written to a model file and parsed
// against several camera configurations. Only the failures a model file may cause are caught
// (the exception tree and a bad "priority" number); anything else escapes to the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace ModelXmlFuzz {

// Parses data as the model file at path (overwritten).
void ParseModelBytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

// The camera-model files of the source tree (run-time and test models), the seeds.
std::vector<std::filesystem::path> SeedFiles();

}  // namespace ModelXmlFuzz

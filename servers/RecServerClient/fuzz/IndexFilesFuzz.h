// Fuzz entry of the recording folders' files: one input is written as basicIndex.dat,
// eventIndex.dat and triggerEventInfo.dat of a folder and read through every reader. Shared by
// the libFuzzer target and the seed replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace IndexFilesFuzz {

// Aborts when a reader breaks what it promises (positions, order, a saved table reading back
// the same). The folder must exist and is the entry's own.
void ReadIndexFiles(const std::filesystem::path& folder, const std::uint8_t* data, std::size_t size);

// The seed inputs: index files of both kinds (whole, short, lying about their count) and
// trigger-event files.
std::vector<std::vector<std::uint8_t>> Seeds();

}  // namespace IndexFilesFuzz

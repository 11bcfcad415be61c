// Whole-file reads of the model files.
#pragma once

#include <filesystem>
#include <string>

namespace ModelCatalog {

// Reads a regular file whole into `out`; false when it cannot be opened or read, or is not a
// regular file (a folder named like a model file is not readable).
bool ReadWholeFile(const std::filesystem::path& path, std::string& out);

}  // namespace ModelCatalog

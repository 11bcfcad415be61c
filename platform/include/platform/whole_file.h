// Whole-file reads of files that come from outside (model files, settings, resource packs).
// Only regular files are read: the file is opened without blocking and close-on-exec, so that
// a FIFO or a device named like the file neither stalls the caller nor feeds it endlessly, and
// a size cap bounds what is held. The bytes come back as stored (a byte-order mark is the
// caller's to handle).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

enum class WholeFileStatus {
  Ok,
  NotFound,    // nothing at the path (or a folder on the way is missing)
  NotRegular,  // a folder, FIFO, socket or device
  TooLarge,    // more than the cap, or more than memory allows
  Failed,      // exists but cannot be opened or read
};

// Whether the last part of the path may be a symbolic link. Files that others drop into a
// folder are read with kRefuse: a link there reads as NotRegular and is not followed.
enum class WholeFileLinks { kFollow, kRefuse };

// Reads the file whole into `out` (emptied unless Ok). `maxBytes` is the largest file read.
WholeFileStatus ReadWholeFile(const std::filesystem::path& path, std::string& out,
                              std::uint64_t maxBytes, WholeFileLinks links = WholeFileLinks::kFollow);
WholeFileStatus ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                              std::uint64_t maxBytes, WholeFileLinks links = WholeFileLinks::kFollow);

}  // namespace platform

// The private folder of one fuzz run ("/tmp/<name>-XXXXXX"), made on first use and removed at
// exit, for targets whose parsers read files.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzreplay {

inline const std::filesystem::path& FuzzFolder(const char* name) {
  static std::filesystem::path folder;
  if (folder.empty()) {
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
  }
  return folder;
}

}  // namespace fuzzreplay

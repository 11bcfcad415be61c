// Fuzz target: the input as the index files and the trigger-event file of a recording folder.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "IndexFilesFuzz.h"

namespace {

std::filesystem::path g_folder;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/index-files-fuzz-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_folder = tmpl;
  std::atexit(RemoveFolder);
  setenv("TZ", "Asia/Tokyo", 1);  // the zone of the seeds' times
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  IndexFilesFuzz::ReadIndexFiles(g_folder, data, size);
  return 0;
}

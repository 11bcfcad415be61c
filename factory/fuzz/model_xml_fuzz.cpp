// Fuzz target: the input as a camera-model file, parsed against several cameras.
#include "ModelXmlFuzz.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path g_folder;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/model-xml-fuzz-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_folder = tmpl;
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ModelXmlFuzz::ParseModelBytes(g_folder / "model.xml", data, size);
  return 0;
}

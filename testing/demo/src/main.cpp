// kestra_demo_recordings FOLDER [--minutes N]: writes the demo recording folder of tools/play
// (see DemoRecordings.h). The record store must be registered in the class registry in use.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo/DemoRecordings.h"
#include "platform/com/runtime.h"

int main(int argc, char** argv) {
  std::string folder;
  int minutes = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--minutes" && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0' || value < 1 || value > 24 * 60) {
        std::fprintf(stderr, "kestra_demo_recordings: --minutes takes a number from 1 to 1440\n");
        return 2;
      }
      minutes = int(value);
    } else if (folder.empty() && !arg.empty() && arg[0] != '-') {
      folder = arg;
    } else {
      folder.clear();
      break;
    }
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: kestra_demo_recordings FOLDER [--minutes N]\n");
    return 2;
  }
  CoInitialize(nullptr);
  std::string error;
  const bool made = demo::MakeDemoRecordings(folder, minutes, error);
  CoUninitialize();
  if (!made) {
    std::fprintf(stderr, "kestra_demo_recordings: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", folder.c_str());
  return 0;
}

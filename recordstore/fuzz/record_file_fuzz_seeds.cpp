// Writes the seed corpus of record_file_fuzz: fixture files of every layout and codec.
#include "recordfixture/RecordFileFixture.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  using namespace recordfixture;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  int n = 0;
  auto put = [&](const RecordFileContent& content) {
    const Bytes bytes = BuildRecordFile(content);
    std::ofstream(dir / ("seed-" + std::to_string(n++) + ".rec"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  for (const Layout layout : {Layout::V340, Layout::V224, Layout::V22, Layout::Before22}) {
    for (const char* codec : {"JPEG", "MPEG", "H264"}) put(RichContent(layout, codec));
    RecordFileContent empty;
    empty.layout = layout;
    put(empty);
  }
  RecordFileContent event = RichContent(Layout::V22);
  event.versionText = "221";
  event.header.insert(event.header.begin(), TextRecord(1, u"EVNT"));
  put(event);
  return 0;
}

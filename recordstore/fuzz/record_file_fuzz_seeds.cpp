// Writes the seed corpus of record_file_fuzz: fixture files of every layout and codec.
#include "fuzzreplay/SeedCorpus.h"
#include "recordfixture/RecordFileFixture.h"

#include <filesystem>

// Writes 17 seeds numbered from 0: for each of four layouts, one file per codec and one whose
// content is left at its defaults apart from the layout, then a single event file. Without a
// corpus folder it writes nothing and exits with 2.
int main(int argc, char** argv) {
  using namespace recordfixture;
  const std::filesystem::path dir = fuzzreplay::CorpusFolder(argc, argv);
  if (dir.empty()) return 2;
  int n = 0;
  auto put = [&](const RecordFileContent& content) {
    const Bytes bytes = BuildRecordFile(content);
    fuzzreplay::WriteSeed(dir, n++, bytes, ".rec");
  };
  for (const Layout layout : {Layout::V340, Layout::V224, Layout::V22, Layout::Before22}) {
    for (const char* codec : {"JPEG", "MPEG", "H264"}) put(RichContent(layout, codec));
    RecordFileContent empty;
    empty.layout = layout;
    put(empty);
  }
  RecordFileContent event = RichContent(Layout::V22);
  event.versionText = "221";
  // Inserted at the front, so this text precedes the header records RichContent already made.
  event.header.insert(event.header.begin(), TextRecord(1, u"EVNT"));
  put(event);
  return 0;
}

// Record files for the record store's benchmarks, written through the product's writer, and
// what the benchmarks measure about them: frame index entries as the parser reads them, a
// checksum of frame bytes, and the process's peak memory.
#pragma once

#include "platform/com.h"
#include "platform/text.h"
#include "recordfixture/RecordFileFixture.h"
#include "recordstore/KesReadRecordFile.h"
#include "recordstore/KesWriteRecordFile.h"
#include "recordstore/RecordFileParser.h"

#include "BenchRecordFrames.h"
#include "BenchRecordStore.h"
#include "BenchSupport.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// Small motion-JPEG frames (200 to 500 bytes) of a long recording.
inline recordfixture::Bytes SmallFrame(std::uint32_t k) {
  return recordfixture::PseudoJpegFrame(k, 200 + (k * 7919u) % 300);
}

// A version-340 motion-JPEG recording of count small frames, written through the writer.
inline bool WriteLongRecording(const fs::path& path, std::uint32_t count) {
  platform::CComPtr<IKesWriteRecordFileEx> writer;
  if (platform::CreateInstance(CLSID_KesWriteRecordFile, writer) != S_OK) return false;
  platform::CBstr name(platform::Utf8ToWide(path.string()));
  if (writer->setFileVer340() != S_OK || writer->openRecordFile(name, KES_RECORD_FILE_CODEC_TYPE_MJPEG) != S_OK)
    return false;
  for (std::uint32_t k = 0; k < count; ++k) {
    recordfixture::Bytes frame = SmallFrame(k);
    if (writer->appendFrame(frame.data(), ULONG(frame.size()), KES_RECORD_FILE_FRAME_TYPE_VIDEO) != S_OK)
      return false;
  }
  return writer->closeRecordFile() == S_OK;
}

// Offset and size of every video frame, as the parser reads them.
inline std::vector<FrameEntry> VideoEntries(const fs::path& path) {
  RecordFileParser parser;
  parser.Initialize();
  std::vector<FrameEntry> entries;
  if (parser.Open(platform::Utf8ToWide(path.string())) != 0) return entries;
  const std::uint32_t count = parser.FrameCount(KES_RECORD_FILE_FRAME_TYPE_VIDEO);
  entries.resize(count);
  for (std::uint32_t k = 0; k < count; ++k)
    if (parser.GetFrameEntry(KES_RECORD_FILE_FRAME_TYPE_VIDEO, k, entries[k]) != 0) return {};
  parser.Close();
  return entries;
}

// Peak and current resident memory of the process (kB), and a reset of the peak.
inline long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench

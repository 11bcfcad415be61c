// The parser-level check of record files: what a reader must answer for a fixture's content,
// and an assertion that opens a file with RecordFileParser and compares everything it answers
// (codec, texts, numbers, option records, counts, every frame's bytes and time of every
// stream) with the RecordFileContent. Serves the reader's tests and the writer's (which
// describe what they wrote as a RecordFileContent).
#pragma once

#include "recordfixture/RecordFileFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace recordfixture {

struct ExpectedFile {
  int codecType = 0;                  // 1 "JPEG", 2 "MPEG", 3 "H264"
  std::array<std::wstring, 6> texts;  // type, maker, model, camera name, from, to time
  std::uint32_t height = 0, width = 0, modelId = 0;
  std::vector<Bytes> options;         // option records in file order
  std::array<std::uint32_t, 8> counts{};
  // The frame times a reader takes from the file for each stream (a table with exactly one
  // time per frame), or none.
  std::array<std::optional<std::vector<FrameTime>>, 8> times;
};

// The model of a reader's answers for a file's content, worked out from the format rules: the first
// record of each tag, the width and height swap of event recordings up to 2.2.1, CP932
// texts before 2.2, and frame-time records (224 header, 340 trailer) that are valid and
// complete.
ExpectedFile ExpectedContent(const RecordFileContent& content);

// Opens the file with RecordFileParser and checks every answer against ExpectedContent(content)
// and the RecordFileContent's frames.
testing::AssertionResult ParsedRecordFileMatches(const std::filesystem::path& path,
                                                 const RecordFileContent& content);

}  // namespace recordfixture

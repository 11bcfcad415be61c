// Shared by the record store's tests: fixture files written into the test's own home.
#pragma once

#include "platform/text.h"
#include "recordfixture/RecordFileFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace recordtest {

// Puts fixture files into one folder, "records" under HOME, and returns their paths. Record
// content is first built into bytes, then written, so raw and built fixtures take the same way to
// disk. HOME must be set.
inline std::filesystem::path TestDir() {
  const auto dir = std::filesystem::path(std::getenv("HOME")) / "records";
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::filesystem::path WriteBytes(const std::string& name, const recordfixture::Bytes& bytes) {
  const auto path = TestDir() / name;
  // Truncation replaces an earlier fixture of the same name. The temporary stream closes when this
  // statement ends, before the path is returned.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

inline std::filesystem::path WriteContent(const std::string& name, const recordfixture::RecordFileContent& content,
                                       recordfixture::FileLayout* layout = nullptr) {
  return WriteBytes(name, recordfixture::BuildRecordFile(content, layout));
}

inline std::wstring Wide(const std::filesystem::path& path) { return platform::Utf8ToWide(path.string()); }

}  // namespace recordtest

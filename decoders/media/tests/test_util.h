// Helpers of the media tests: a private temporary folder, running ffmpeg/ffprobe, files.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace media_test {

// A fresh folder under the test process's runtime folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/media-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs a shell command; answers its standard output, and false in ok when it fails.
inline std::string Run(const std::string& command, bool& ok) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ok = false;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

inline std::string RunOrFail(const std::string& command) {
  bool ok = false;
  std::string out = Run(command + " 2>/dev/null", ok);
  EXPECT_TRUE(ok) << command;
  return out;
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The NAL units of an Annex B file, without their start codes (3 or 4 bytes long).
inline std::vector<std::string> NalUnits(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> units;
  const std::string startCode("\0\0\1", 3);
  std::size_t at = bytes.find(startCode);
  while (at != std::string::npos) {
    const std::size_t begin = at + 3;
    const std::size_t next = bytes.find(startCode, begin);
    std::size_t end = next == std::string::npos ? bytes.size() : next;
    if (next != std::string::npos && end > begin && bytes[end - 1] == '\0') --end;  // 00 00 00 01
    units.push_back(bytes.substr(begin, end - begin));
    at = next;
  }
  return units;
}

// The picture NAL units (types 1 and 5) among units.
inline std::size_t CountPictureUnits(const std::vector<std::string>& units) {
  std::size_t pictures = 0;
  for (const std::string& unit : units) {
    const int type = unit.empty() ? 0 : unit[0] & 0x1f;
    pictures += type == 1 || type == 5 ? 1 : 0;
  }
  return pictures;
}

}  // namespace media_test

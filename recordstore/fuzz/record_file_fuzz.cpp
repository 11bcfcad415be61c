// Fuzz target: open the input as a record file and read everything from it (texts, numbers,
// option records, every frame and frame time of every stream). Each frame handed out must be
// exactly the input's bytes at its index entry.
#include "recordstore/RecordFileParser.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path g_home;
int g_fd = -1;
std::wstring g_path;

void RemoveHome() {
  std::error_code ec;
  std::filesystem::remove_all(g_home, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The parser makes its work folders beneath the private base: give it one of its own.
  char tmpl[] = "/tmp/record-fuzz-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_home = tmpl;
  setenv("XDG_RUNTIME_DIR", tmpl, 1);
  std::atexit(RemoveHome);
  // The input lives in a memory file, opened by the parser through its /proc path.
  g_fd = memfd_create("record", MFD_CLOEXEC);
  if (g_fd < 0) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(g_fd);
  g_path.assign(path.begin(), path.end());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (ftruncate(g_fd, 0) != 0 || (size && pwrite(g_fd, data, size, 0) != ssize_t(size))) std::abort();
  RecordFileParser parser;
  if (parser.Open(g_path) != 0) return 0;
  std::uint64_t sum = 0;
  for (std::uint16_t tag = 1; tag <= 9; ++tag) sum += parser.GetTextRecord(tag).size() + parser.GetUInt32Record(tag);
  sum += parser.GetHeight() + parser.GetWidth();
  for (std::uint32_t i = 0; i < parser.OptionCount(); ++i) {
    const auto record = parser.GetOptionRecord(i);
    if (!record) std::abort();
    for (std::uint32_t k = 0; k < record->length; ++k) sum += record->data[k];
  }
  for (std::uint32_t t = 0; t < kRecordFileStreamCount; ++t) {
    for (std::uint32_t k = 0; k < parser.FrameCount(t); ++k) {
      FrameEntry entry;
      const std::uint8_t* bytes = nullptr;
      if (parser.GetFrameEntry(t, k, entry) != 0) std::abort();  // checked at open
      if (std::uint64_t{entry.offset} + entry.size > size) std::abort();
      if (parser.GetFrameBytes(entry, bytes) != 0) std::abort();
      if (entry.size && std::memcmp(bytes, data + entry.offset, entry.size) != 0) std::abort();
      if (const auto time = parser.GetFrameTime(t, k)) sum += time->IsValid() ? time->ToText().size() : 0;
    }
  }
  asm volatile("" : : "r"(sum) : "memory");  // keep the reads
  return 0;
}

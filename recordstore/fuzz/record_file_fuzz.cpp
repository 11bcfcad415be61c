// Fuzz target: open the input as a record file and read everything from it (texts, numbers,
// option records, every frame and frame time of every stream), with the parser and then
// through the reader class. Each frame handed out must be exactly the input's bytes at its
// index entry.
#include "recordstore/CKesReadRecordFile.h"
#include "recordstore/RecordFileParser.h"
#include "recordstore/RecordStoreCodes.h"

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

// The reader class over the same file: every getter, and every frame of every stream into a
// global-memory stream.
void ReadThroughTheClass(const std::uint8_t* data, std::size_t size) {
  // One object for every input, as a player keeps its reader (it closes after each file).
  static IKesReadRecordFile* const reader = [] {
    IKesReadRecordFile* created = nullptr;
    if (platform::CreateComObject<CKesReadRecordFile>(IID_IKesReadRecordFile, reinterpret_cast<void**>(&created)) != S_OK)
      std::abort();
    return created;
  }();
  struct Close {
    IKesReadRecordFile* reader;
    ~Close() { reader->closeRecordFile(); }
  } close{reader};
  platform::CBstr path(g_path);
  if (reader->openRecordFile(path) != S_OK) return;
  platform::CBstr text;
  ULONG number = 0;
  reader->getType(text.Receive());
  reader->getMaker(text.Receive());
  reader->getModel(text.Receive());
  reader->getCameraName(text.Receive());
  reader->getFromTime(text.Receive());
  reader->getToTime(text.Receive());
  reader->getHeight(&number);
  reader->getWidth(&number);
  reader->getModelID(&number);
  platform::CComPtr<IStream> stream;
  if (CreateStreamOnHGlobal(nullptr, 1, stream.Receive()) != S_OK) std::abort();
  IStream* raw = stream.Get();
  ULONG options = 0;
  reader->getOptionInfoCount(&options);
  for (ULONG i = 0; i < options; ++i) {
    if (reader->getOptionInfo(i, &raw) != S_OK) std::abort();
  }
  for (int t = 0; t < 8; ++t) {
    const auto type = static_cast<KES_RECORD_FILE_FRAME_TYPE>(t);
    ULONG count = 0;
    if (reader->getFrameNum(&count, type) != S_OK) std::abort();
    for (ULONG k = 0; k < count; ++k) {
      ULONG frameSize = 0, result = 0;
      if (reader->getFrameSize(k, &frameSize, type) != S_OK) std::abort();
      LARGE_INTEGER zero{};
      stream->Seek(zero, STREAM_SEEK_SET, nullptr);
      const HRESULT hr = reader->getFrameData(k, type, &raw, text.Receive(), &result);
      if (t != 0 || memcmp(data, "JPEG", 4) != 0) continue;  // only motion-JPEG video is handed out
      if (hr != S_OK) std::abort();
      HGLOBAL block = nullptr;
      if (GetHGlobalFromStream(stream, &block) != S_OK || GlobalSize(block) != frameSize) std::abort();
      (void)size;
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (ftruncate(g_fd, 0) != 0 || (size && pwrite(g_fd, data, size, 0) != ssize_t(size))) std::abort();
  ReadThroughTheClass(data, size);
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

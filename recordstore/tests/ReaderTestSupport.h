// COM-level helpers of the reader tests: registering the RecordStore module in the test's
// own class registry, creating readers, memory streams and their bytes.
#pragma once

#include "ParserTestSupport.h"
#include "platform/com.h"
#include "recordstore/KesReadRecordFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace recordtest {

// Runs the regsvr tool on a module or folder ("-u" first to unregister).
inline int RunRegsvr(const std::string& arguments) {
  const std::string command = std::string("'") + KESTRA_REGSVR + "' " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

inline void RegisterRecordStore() {
  ASSERT_EQ(RunRegsvr(std::string("'") + KESTRA_RECORDSTORE_MODULE + "'"), 0);
}

inline platform::CComPtr<IKesReadRecordFileEx> CreateReader() {
  platform::CComPtr<IKesReadRecordFileEx> reader;
  EXPECT_EQ(platform::CreateInstance(CLSID_KesReadRecordFile, reader), S_OK);
  return reader;
}

inline platform::CComPtr<IStream> NewStream() {
  platform::CComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, 1, stream.Receive()), S_OK);
  return stream;
}

// The whole content of a stream made by CreateStreamOnHGlobal.
inline std::vector<std::uint8_t> StreamBytes(IStream* stream) {
  HGLOBAL block = nullptr;
  if (FAILED(GetHGlobalFromStream(stream, &block))) return {};
  const SIZE_T size = GlobalSize(block);
  const auto* p = static_cast<const std::uint8_t*>(GlobalLock(block));
  std::vector<std::uint8_t> bytes(p, p + size);
  GlobalUnlock(block);
  return bytes;
}

inline ULONGLONG StreamPosition(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER position{};
  stream->Seek(zero, STREAM_SEEK_CUR, &position);
  return position.QuadPart;
}

inline HRESULT Open(IKesReadRecordFile* reader, const std::filesystem::path& path) {
  platform::CBstr text(Wide(path));
  return reader->openRecordFile(text);
}

inline KES_RECORD_FILE_FRAME_TYPE Type(int t) { return static_cast<KES_RECORD_FILE_FRAME_TYPE>(t); }

}  // namespace recordtest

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
#include <algorithm>
#include <vector>

namespace recordtest {

// Runs the regsvr tool on a module or folder ("-u" first to unregister).
inline int RunRegsvr(const std::string& arguments) {
  // Only the tool's own path is quoted here. The arguments reach the shell as they are, so callers
  // quote paths themselves and can put "-u" in front.
  const std::string command = std::string("'") + KESTRA_REGSVR + "' " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

inline void RegisterRecordStore() {
  // A fatal failure leaves only this helper. The calling test runs on unless it checks for the
  // failure itself.
  ASSERT_EQ(RunRegsvr(std::string("'") + KESTRA_RECORDSTORE_MODULE + "'"), 0);
}

inline platform::CComPtr<IKesReadRecordFileEx> CreateReader() {
  platform::CComPtr<IKesReadRecordFileEx> reader;
  EXPECT_EQ(platform::CreateInstance(CLSID_KesReadRecordFile, reader), S_OK);
  return reader;
}

inline platform::CComPtr<IStream> NewStream() {
  platform::CComPtr<IStream> stream;
  // The 1 makes the stream free its memory block on its last release.
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, 1, stream.Receive()), S_OK);
  return stream;
}

// The whole content of a stream made by CreateStreamOnHGlobal.
inline std::vector<std::uint8_t> StreamBytes(IStream* stream) {
  // The block still belongs to the stream, so it is locked for the copy and unlocked, but not
  // freed.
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
  // A move by zero from the current position reports that position without changing it.
  stream->Seek(zero, STREAM_SEEK_CUR, &position);
  return position.QuadPart;
}

inline HRESULT Open(IKesReadRecordFile* reader, const std::filesystem::path& path) {
  platform::CBstr text(Wide(path));
  return reader->openRecordFile(text);
}

inline KES_RECORD_FILE_FRAME_TYPE Type(int t) { return static_cast<KES_RECORD_FILE_FRAME_TYPE>(t); }

}  // namespace recordtest

namespace recordtest {

// A stream over a plain byte vector (not global memory), so that the reader writes frames into
// it through SetSize and Write.
class CVectorStream final : public platform::CComObject<CVectorStream, IStream> {
 public:
  std::vector<std::uint8_t> bytes;
  // Shared by Read, Write and Seek. It may lie beyond the end of bytes.
  ULONGLONG position = 0;

  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    // With 10 bytes and position 8, a request for 4 copies 2; at or beyond the end it copies none.
    // Both return S_OK, so a short read shows only in the count.
    const ULONG n = position >= bytes.size() ? 0 : ULONG(std::min<ULONGLONG>(size, bytes.size() - position));
    std::memcpy(data, bytes.data() + position, n);
    position += n;
    if (read) *read = n;
    return S_OK;
  }
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    // Grows but never shrinks the vector. With 4 bytes and position 6, writing 2 makes the size 8
    // and leaves zeros at offsets 4 and 5.
    if (position + size > bytes.size()) bytes.resize(position + size);
    std::memcpy(bytes.data() + position, data, size);
    position += size;
    if (written) *written = size;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* at) override {
    const LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? LONGLONG(position) : LONGLONG(bytes.size());
    // A target before the start is refused while position is still unchanged. One beyond the end
    // is accepted.
    if (base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
    position = ULONGLONG(base + move.QuadPart);
    if (at) at->QuadPart = position;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    // The position stays put even when the vector shrinks below it; the next Read then gets
    // nothing, and a Write fills the gap with zeros.
    bytes.resize(size.QuadPart);
    return S_OK;
  }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  // Writes go straight into bytes, so Commit has nothing left to do and Revert undoes nothing.
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};

inline platform::CComPtr<CVectorStream> NewVectorStream() {
  platform::CComPtr<IStream> stream;
  EXPECT_EQ(platform::CreateComObject<CVectorStream>(IID_IStream, stream.ReceiveVoid()), S_OK);
  // The downcast holds because the object was created as a CVectorStream just above. It gives
  // tests direct access to bytes and position.
  return platform::CComPtr<CVectorStream>(static_cast<CVectorStream*>(stream.Get()));
}

}  // namespace recordtest

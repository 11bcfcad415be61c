// Byte streams: ISequentialStream and IStream, and the stream over a global-memory block.
// The stream's size is always the block's size (GlobalSize), so a caller that fetches the
// block with GetHGlobalFromStream finds exactly the bytes written.
#pragma once

#include "platform/com/hglobal.h"
#include "platform/com/unknown.h"

enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STGTY : DWORD { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum STATFLAG : DWORD { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1 };

struct STATSTG {
  LPOLESTR pwcsName;  // always null here
  DWORD type;
  ULARGE_INTEGER cbSize;
};

struct KESTRA_VISIBLE ISequentialStream : IUnknown {
  static constexpr IID kIid = platform::MakeGuid("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");
  using BaseInterface = IUnknown;
  // Reads up to size bytes at the position; fewer at the end (S_OK either way).
  virtual HRESULT Read(void* data, ULONG size, ULONG* read) = 0;
  // Writes at the position, growing the stream as needed.
  virtual HRESULT Write(const void* data, ULONG size, ULONG* written) = 0;

 protected:
  ~ISequentialStream() = default;
};

struct KESTRA_VISIBLE IStream : ISequentialStream {
  static constexpr IID kIid = platform::MakeGuid("{0000000C-0000-0000-C000-000000000046}");
  using BaseInterface = ISequentialStream;
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                         ULARGE_INTEGER* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** copy) = 0;

 protected:
  ~IStream() = default;
};

inline constexpr IID IID_ISequentialStream = ISequentialStream::kIid;
inline constexpr IID IID_IStream = IStream::kIid;

// A stream over block (a new empty movable block when block is null), positioned at 0, whose
// initial size is the block's size. With deleteOnRelease the block is freed with the
// stream's last release. E_INVALIDARG for a handle that is not a live block.
HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** stream);
// The block under a stream made by CreateStreamOnHGlobal (in any module); E_INVALIDARG for
// any other stream.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block);

namespace platform {

// What SetSize(size) followed by a Write of size bytes at the position does to a stream made
// by CreateStreamOnHGlobal, in one step, with fill putting the bytes straight into the
// block at the position instead of a copy from a buffer (fill runs with the stream locked).
// The size becomes position + size (also for size 0), a gap past size reading as zeros.
// When fill fails the stream keeps that size and its position, and E_FAIL comes back.
// E_NOINTERFACE for any other stream.
HRESULT WriteSizedInPlace(IStream* stream, ULONG size, bool (*fill)(void* context, BYTE* at), void* context);

template <class Fill>
HRESULT WriteSizedInPlace(IStream* stream, ULONG size, Fill&& fill) {
  return WriteSizedInPlace(
      stream, size, [](void* context, BYTE* at) { return (*static_cast<Fill*>(context))(at); },
      const_cast<void*>(static_cast<const void*>(&fill)));
}

}  // namespace platform

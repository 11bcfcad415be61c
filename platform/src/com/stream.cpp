/*
 * Implements IStream over a global memory block. Reads, writes and seeks share one position under
 * a mutex, and the stream's size is that of the block, asked for anew when needed instead of being
 * stored. Creation wraps a caller's block or allocates an empty one. The free functions that need
 * the block itself reach it by querying the stream for a private interface, so an IStream of
 * another kind is refused.
 */
#include "platform/com/stream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform::detail {

// What a stream over global memory answers besides IStream, so that GetHGlobalFromStream of
// any module recognises a stream that another module made. It has a name outside this file
// so that every module's copy is the same type.
struct KESTRA_VISIBLE IHGlobalSource : IUnknown {
  static constexpr IID kIid = platform::MakeGuid("{8189E022-EFDC-49B8-9BEC-37606269231A}");
  using BaseInterface = IUnknown;
  virtual HGLOBAL GetBlock() = 0;
  // platform::WriteSizedInPlace.
  virtual HRESULT WriteSizedInPlace(ULONG size, bool (*fill)(void* context, BYTE* at), void* context) = 0;

 protected:
  // Protected, so nothing can delete through this interface; lifetime goes through Release.
  ~IHGlobalSource() = default;
};

}  // namespace platform::detail

namespace {

using platform::detail::IHGlobalSource;

// Uses a lock as the probe and undoes it at once, so the block's lock count ends as it began.
bool IsLiveBlock(HGLOBAL block) {
  if (!GlobalLock(block)) return false;
  GlobalUnlock(block);
  return true;
}

class CHGlobalStream final : public platform::CComObject<CHGlobalStream, IStream, IHGlobalSource> {
 public:
  CHGlobalStream(HGLOBAL block, bool deleteOnRelease) : m_block(block), m_deleteOnRelease(deleteOnRelease) {}

  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!data && size) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(m_mutex);
    const ULONGLONG available = GlobalSize(m_block);
    // The position can lie past the end after a Seek or a shrinking SetSize; testing that first
    // keeps the unsigned subtraction from wrapping. With 10 bytes and position 8, a request for 5
    // gives 2; at position 12 it gives 0.
    const ULONG count = m_position >= available ? 0 : ULONG(std::min<ULONGLONG>(size, available - m_position));
    if (count) {
      const void* bytes = GlobalLock(m_block);
      if (!bytes) return STG_E_INVALIDPOINTER;
      std::memcpy(data, static_cast<const char*>(bytes) + m_position, count);
      GlobalUnlock(m_block);
      m_position += count;
    }
    // A short or zero count with S_OK is how the end of the stream shows.
    if (read) *read = count;
    return S_OK;
  }

  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (!data && size) return STG_E_INVALIDPOINTER;
    // An empty write does not grow the block, even when the position is past the end.
    if (size == 0) return S_OK;
    std::lock_guard lock(m_mutex);
    const SIZE_T oldSize = GlobalSize(m_block);
    const ULONGLONG end = m_position + size;
    if (end > oldSize) {
      // The returned handle is only tested: m_block is const, and those who got it from GetBlock
      // hold it too, so growth relies on the handle staying the same.
      if (end > SIZE_T(-1) || !GlobalReAlloc(m_block, SIZE_T(end), GMEM_MOVEABLE)) return STG_E_MEDIUMFULL;
    }
    void* bytes = GlobalLock(m_block);
    if (!bytes) return STG_E_MEDIUMFULL;
    // The grown bytes have no defined content, so the gap left by a Seek past the end is zeroed.
    // With 4 bytes, position 6 and a write of 3, the block grows to 9, bytes 4 and 5 become zero
    // and the data fills 6 to 8.
    if (m_position > oldSize) std::memset(static_cast<char*>(bytes) + oldSize, 0, SIZE_T(m_position - oldSize));
    std::memcpy(static_cast<char*>(bytes) + m_position, data, size);
    GlobalUnlock(m_block);
    m_position = end;
    if (written) *written = size;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    std::lock_guard lock(m_mutex);
    std::int64_t base = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = std::int64_t(m_position);
        break;
      case STREAM_SEEK_END:
        base = std::int64_t(GlobalSize(m_block));
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    std::int64_t target = 0;
    // Checked before the position changes, so a failed seek moves nothing. With 10 bytes, -3 from
    // the end gives 7 and -11 is refused. A target past the end is accepted; only a later Write
    // grows the block.
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    m_position = ULONGLONG(target);
    if (position) position->QuadPart = m_position;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER size) override {
    std::lock_guard lock(m_mutex);
    // The position is left alone, so a shrink can put it past the end; Read and Write allow for
    // that.
    if (size.QuadPart > SIZE_T(-1) || !GlobalReAlloc(m_block, SIZE_T(size.QuadPart), GMEM_MOVEABLE))
      return STG_E_MEDIUMFULL;
    return S_OK;
  }

  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  // Writes go straight into the block, so there is nothing pending to commit.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    if (flags != STATFLAG_DEFAULT && flags != STATFLAG_NONAME) return STG_E_INVALIDFLAG;
    // Zeroing leaves the name null, so both accepted flags get the same answer.
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = GlobalSize(m_block);
    return S_OK;
  }

  HRESULT Clone(IStream** copy) override {
    if (copy) *copy = nullptr;
    return E_NOTIMPL;
  }

  HGLOBAL GetBlock() override { return m_block; }

  // Has the effect of SetSize(size) and a Write of size bytes at the position, but lets fill
  // produce the bytes directly in the block. The fill callback runs with the mutex held and must
  // not call this stream's locking methods, or it would wait for itself; it may write at most size
  // bytes.
  HRESULT WriteSizedInPlace(ULONG size, bool (*fill)(void* context, BYTE* at), void* context) override {
    std::lock_guard lock(m_mutex);
    // The size after SetSize(size) and the Write: the end of the write, which is never less.
    const ULONGLONG end = m_position + size;
    auto* bytes = end > SIZE_T(-1) ? nullptr : static_cast<BYTE*>(platform::ReAllocAndLockHGlobal(m_block, SIZE_T(end)));
    // With position 12 and size 8 the block becomes 20 bytes: 8 to 11 are zeroed below and fill
    // gets the address of byte 12.
    if (!bytes) return STG_E_MEDIUMFULL;
    // As the Write past the end left by SetSize does, the gap up to the position reads as zeros.
    if (m_position > size) std::memset(bytes + size, 0, SIZE_T(m_position - size));
    const bool filled = fill(context, bytes + m_position);
    GlobalUnlock(m_block);
    // The position stays put when fill fails, but the block keeps its new size.
    if (!filled) return E_FAIL;
    m_position = end;
    return S_OK;
  }

 private:
  ~CHGlobalStream() override {
    // Without the flag the block remains the caller's and outlives the stream.
    if (m_deleteOnRelease) GlobalFree(m_block);
  }

  const HGLOBAL m_block;
  const bool m_deleteOnRelease;
  // Held while the position is used and while the block is resized or its bytes are copied.
  std::mutex m_mutex;
  ULONGLONG m_position = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  // A block made here still follows deleteOnRelease: if that is false, the caller has to fetch it
  // with GetHGlobalFromStream and free it.
  const bool ownBlock = block == nullptr;
  if (ownBlock) {
    block = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!block) return E_OUTOFMEMORY;
  } else if (!IsLiveBlock(block)) {
    return E_INVALIDARG;
  }
  const HRESULT hr = platform::CreateComObject<CHGlobalStream>(IStream::kIid, reinterpret_cast<void**>(stream),
                                                               block, deleteOnRelease != 0);
  if (FAILED(hr) && ownBlock) GlobalFree(block);
  return hr;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block) {
  if (!block) return E_INVALIDARG;
  *block = nullptr;
  if (!stream) return E_INVALIDARG;
  // Holds a reference only for this call. The handle is lent: a stream that deletes its block
  // takes it away with its last release.
  platform::CComPtr<IHGlobalSource> source;
  if (FAILED(stream->QueryInterface(IHGlobalSource::kIid, source.ReceiveVoid()))) return E_INVALIDARG;
  *block = source->GetBlock();
  return S_OK;
}

HRESULT platform::WriteSizedInPlace(IStream* stream, ULONG size, bool (*fill)(void* context, BYTE* at),
                                    void* context) {
  if (!stream || !fill) return E_INVALIDARG;
  platform::CComPtr<IHGlobalSource> source;
  // A distinct code for a stream of another kind, which a caller can answer with an ordinary
  // SetSize and Write.
  if (FAILED(stream->QueryInterface(IHGlobalSource::kIid, source.ReceiveVoid()))) return E_NOINTERFACE;
  return source->WriteSizedInPlace(size, fill, context);
}

/*
 * Tests the emulated global memory blocks and the IStream that lies over them. The first group
 * allocates, locks, resizes and frees blocks through their handles, and a lock count decides
 * whether a block may move. The stream tests write, seek and resize through IStream and then read
 * the block underneath, so a stream's view and the memory are compared with each other.
 * WriteSizedInPlace is checked against its rule for many positions and sizes, and the last tests
 * cover who frees the block and streams that have none.
 */
#include "platform/com.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Copies the block's bytes while it is locked, because the address holds only until the unlock.
// The lock and unlock are paired, so the block's lock count is unchanged afterwards.
std::string BlockBytes(HGLOBAL block) {
  const char* bytes = static_cast<const char*>(GlobalLock(block));
  std::string out(bytes, GlobalSize(block));
  GlobalUnlock(block);
  return out;
}

TEST(GlobalMemory, HandlesFitIn32BitsAndNameTheirBlock) {
  HGLOBAL block = GlobalAlloc(GHND, 100);
  ASSERT_NE(block, nullptr);
  const auto value = reinterpret_cast<std::uintptr_t>(block);
  // The handle has to survive being stored in a 32-bit field, which a plain 64-bit pointer would
  // not.
  EXPECT_LE(value, 0xFFFFFFFFu);
  EXPECT_EQ(platform::HGlobalFromValue(platform::HGlobalToValue(block)), block);
  EXPECT_EQ(GlobalSize(block), 100u);
  EXPECT_EQ(BlockBytes(block), std::string(100, '\0'));

  void* first = GlobalLock(block);
  void* second = GlobalLock(block);
  EXPECT_EQ(first, second);
  // GlobalUnlock gives nonzero while locks remain. Zero means the block is now unlocked, and a
  // further call does not take the count below that.
  EXPECT_NE(GlobalUnlock(block), 0);  // still locked once
  EXPECT_EQ(GlobalUnlock(block), 0);
  EXPECT_EQ(GlobalUnlock(block), 0);  // not locked at all

  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  // GlobalFree gives null on success and the handle itself on failure, so a second free is
  // reported and does no harm.
  EXPECT_EQ(GlobalFree(block), block);
}

TEST(GlobalMemory, RefusesHandlesThatAreNoBlock) {
  // The values cover null, small numbers that were never handed out, one above 32 bits and all
  // bits set. Each call has to recognise them without following them as pointers.
  for (std::uintptr_t value : {std::uintptr_t(0), std::uintptr_t(1), std::uintptr_t(0x12345),
                               std::uintptr_t(0x7FFF00000000ull), ~std::uintptr_t(0)}) {
    HGLOBAL bogus = reinterpret_cast<HGLOBAL>(value);
    EXPECT_EQ(GlobalLock(bogus), nullptr);
    EXPECT_EQ(GlobalSize(bogus), 0u);
    EXPECT_EQ(GlobalReAlloc(bogus, 10, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(platform::ReAllocAndLockHGlobal(bogus, 10), nullptr);
    EXPECT_EQ(GlobalFree(bogus), bogus);
  }
}

TEST(GlobalMemory, EmptyBlocksStillLock) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  // A lock that gives null means failure, so even a block of 0 bytes needs a real address.
  EXPECT_NE(GlobalLock(block), nullptr);
  GlobalUnlock(block);
  GlobalFree(block);
}

TEST(GlobalMemory, ReAllocKeepsHandleAndBytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(block), "abcd", 4);
  GlobalUnlock(block);
  // The handle stays the same although the data may move. GMEM_ZEROINIT clears only the added
  // bytes, so the first 4 keep their content.
  ASSERT_EQ(GlobalReAlloc(block, 1 << 20, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
  const std::string grown = BlockBytes(block);
  EXPECT_EQ(grown.substr(0, 4), "abcd");
  EXPECT_EQ(grown.substr(4), std::string((1 << 20) - 4, '\0'));
  ASSERT_EQ(GlobalReAlloc(block, 2, 0), block);
  EXPECT_EQ(BlockBytes(block), "ab");
  GlobalFree(block);
}

TEST(GlobalMemory, LockedBlockMovesOnlyWhenAllowed) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
  char* locked = static_cast<char*>(GlobalLock(block));
  std::memcpy(locked, "0123456789abcdef", 16);
  // The block is locked and the flags do not allow a move, so growing to 4 MiB is refused. The
  // pointer in locked must stay good, which the next two checks confirm for size and content.
  EXPECT_EQ(GlobalReAlloc(block, 1 << 22, 0), nullptr);
  EXPECT_EQ(GlobalSize(block), 16u);
  EXPECT_EQ(std::string(locked, 16), "0123456789abcdef");
  EXPECT_EQ(GlobalReAlloc(block, 8, 0), block);  // shrinking never moves
  // With GMEM_MOVEABLE even a locked block may move. From here on the old pointer may be stale, so
  // the bytes are read through the handle.
  ASSERT_EQ(GlobalReAlloc(block, 1 << 22, GMEM_MOVEABLE), block);
  GlobalUnlock(block);
  // Only 8 bytes are compared, because the shrink above gave up the rest.
  EXPECT_EQ(BlockBytes(block).substr(0, 8), "01234567");
  GlobalFree(block);
}

TEST(GlobalMemory, ReAllocAndLockSizesKeepsBytesAndCountsTheLock) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(block), "abcd", 4);
  // Locked already: the block may still move, as with GMEM_MOVEABLE.
  char* bytes = static_cast<char*>(platform::ReAllocAndLockHGlobal(block, 1 << 20));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(GlobalSize(block), std::size_t(1) << 20);
  EXPECT_EQ(std::string(bytes, 4), "abcd");
  // The third lock: the first came before the resize and the second from ReAllocAndLockHGlobal. Of
  // the three unlocks below, the first two leave locks behind and give true, and the last gives
  // false.
  EXPECT_EQ(GlobalLock(block), bytes);
  EXPECT_TRUE(GlobalUnlock(block));
  EXPECT_TRUE(GlobalUnlock(block));
  EXPECT_FALSE(GlobalUnlock(block));  // three locks, then none
  // The call locks the block anew, also when it shrinks, so it needs the unlock that follows.
  ASSERT_NE(platform::ReAllocAndLockHGlobal(block, 3), nullptr);
  GlobalUnlock(block);
  EXPECT_EQ(BlockBytes(block), "abc");
  GlobalFree(block);
}

TEST(GlobalMemory, ThreadsGetDistinctHandles) {
  constexpr int kThreads = 4;
  constexpr int kBlocks = 500;
  // Sized before the threads start, and each thread appends only to its own inner vector, so no
  // lock is needed.
  std::vector<std::vector<HGLOBAL>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kBlocks; ++i) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
        std::memset(GlobalLock(block), t, 8);
        GlobalUnlock(block);
        made[t].push_back(block);
        // Every second round also makes and frees a small block, so handles are being given back
        // while other threads ask for new ones.
        if (i % 2) GlobalFree(GlobalAlloc(GMEM_FIXED, 1));
      }
    });
  for (auto& thread : threads) thread.join();
  std::set<HGLOBAL> all;
  for (int t = 0; t < kThreads; ++t)
    for (HGLOBAL block : made[t]) {
      // Nothing is allocated in this loop, so a freed handle cannot come back under the same
      // value. Two equal entries could only mean that two live blocks shared a handle.
      all.insert(block);
      EXPECT_EQ(BlockBytes(block), std::string(8, char(t)));
      GlobalFree(block);
    }
  // 4 threads with 500 blocks each must give 2000 different handles. The fill bytes checked above
  // show that the blocks did not overlap either.
  EXPECT_EQ(all.size(), std::size_t(kThreads * kBlocks));
}

class StreamTest : public testing::Test {
 protected:
  // Without a block given, the stream makes its own empty one. The flag 1 ties that block to the
  // stream, so the tests do not free it.
  void SetUp() override { ASSERT_EQ(CreateStreamOnHGlobal(nullptr, 1, m_stream.Receive()), S_OK); }

  void Write(std::string_view bytes) {
    ULONG written = 0;
    ASSERT_EQ(m_stream->Write(bytes.data(), ULONG(bytes.size()), &written), S_OK);
    EXPECT_EQ(written, bytes.size());
  }
  // Expects S_OK even when fewer bytes come back than asked for. The result is cut to the count
  // the stream reports, so reading at the end gives an empty string.
  std::string Read(ULONG size) {
    std::string out(size, '\0');
    ULONG read = 0;
    EXPECT_EQ(m_stream->Read(out.data(), size, &read), S_OK);
    out.resize(read);
    return out;
  }
  // Gives the new position. When a failure is expected, the value returned says nothing and the
  // callers ignore it.
  ULONGLONG Seek(LONGLONG move, DWORD origin, HRESULT expected = S_OK) {
    LARGE_INTEGER distance;
    distance.QuadPart = move;
    ULARGE_INTEGER position;
    // A known start value, so a successful seek that forgot to report its position would fail the
    // caller's comparison.
    position.QuadPart = 0xDEAD;
    EXPECT_EQ(m_stream->Seek(distance, origin, &position), expected);
    return position.QuadPart;
  }
  // Asks with STATFLAG_NONAME, so no name is allocated that would have to be freed here.
  ULONGLONG Size() {
    STATSTG stat;
    EXPECT_EQ(m_stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, DWORD(STGTY_STREAM));
    return stat.cbSize.QuadPart;
  }
  // The block still belongs to the stream, so it must not be freed and is good only as long as the
  // stream lives.
  HGLOBAL Block() {
    HGLOBAL block = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(m_stream, &block), S_OK);
    return block;
  }

  platform::CComPtr<IStream> m_stream;
};

TEST_F(StreamTest, WritesReadsAndSeeks) {
  EXPECT_EQ(Size(), 0u);
  Write("hello world");
  EXPECT_EQ(Size(), 11u);
  EXPECT_EQ(Read(4), "");  // at the end
  EXPECT_EQ(Seek(0, STREAM_SEEK_SET), 0u);
  EXPECT_EQ(Read(5), "hello");
  EXPECT_EQ(Seek(1, STREAM_SEEK_CUR), 6u);
  EXPECT_EQ(Read(100), "world");
  EXPECT_EQ(Seek(-3, STREAM_SEEK_END), 8u);
  EXPECT_EQ(Read(3), "rld");
  // A position before the start, or an unknown origin, is refused and changes nothing.
  Seek(-12, STREAM_SEEK_END, STG_E_INVALIDFUNCTION);
  Seek(0, 7, STG_E_INVALIDFUNCTION);
  EXPECT_EQ(Seek(0, STREAM_SEEK_CUR), 11u);
  EXPECT_EQ(BlockBytes(Block()), "hello world");
}

TEST_F(StreamTest, WritingPastTheEndFillsTheGapWithZeros) {
  Write("ab");
  Seek(5, STREAM_SEEK_SET);
  Write("z");
  // The 2 bytes written and the z at position 5 make 6 bytes. Positions 2 to 4 were never written
  // and must read as zero, not as leftovers of the memory.
  EXPECT_EQ(BlockBytes(Block()), std::string("ab\0\0\0z", 6));
  Seek(1, STREAM_SEEK_SET);
  Write("XY");  // inside: overwrites, no growth
  EXPECT_EQ(BlockBytes(Block()), std::string("aXY\0\0z", 6));
}

TEST_F(StreamTest, SetSizeThenWriteLeavesPositionAfterTheData) {
  // How a frame or an option record is handed out: size first, then the bytes.
  ULARGE_INTEGER size;
  size.QuadPart = 6;
  ASSERT_EQ(m_stream->SetSize(size), S_OK);
  // SetSize changes the size and leaves the position alone, so the write below starts at 0 and
  // fills the 6 bytes exactly.
  EXPECT_EQ(Seek(0, STREAM_SEEK_CUR), 0u);
  Write("frame!");
  EXPECT_EQ(Size(), 6u);
  EXPECT_EQ(Read(6), "");
  Seek(0, STREAM_SEEK_SET);
  EXPECT_EQ(Read(6), "frame!");
  size.QuadPart = 3;
  ASSERT_EQ(m_stream->SetSize(size), S_OK);
  EXPECT_EQ(BlockBytes(Block()), "fra");
  // The block itself shrinks with the stream, so code that takes the size from GlobalSize sees no
  // stale tail.
  EXPECT_EQ(GlobalSize(Block()), 3u);
}

TEST_F(StreamTest, ManySmallWritesKeepEveryByte) {
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    // Lengths run from 1000 to 1006 and the letter changes each time, so a piece that is lost,
    // doubled or shifted while the block grows shows up in the comparison.
    const std::string piece(1000 + i % 7, char('a' + i % 26));
    Write(piece);
    expected += piece;
  }
  EXPECT_EQ(Size(), expected.size());
  EXPECT_EQ(BlockBytes(Block()), expected);
}

TEST_F(StreamTest, RefusesNullBuffersAndUnsupportedCalls) {
  // A nonzero start value shows that a refused read still sets the count to 0.
  ULONG count = 9;
  EXPECT_EQ(m_stream->Read(nullptr, 1, &count), STG_E_INVALIDPOINTER);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(m_stream->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
  // A null buffer is an error only when there are bytes to take from it.
  EXPECT_EQ(m_stream->Write(nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(m_stream->Stat(nullptr, 0), STG_E_INVALIDPOINTER);
  STATSTG stat;
  EXPECT_EQ(m_stream->Stat(&stat, 5), STG_E_INVALIDFLAG);
  // Starts non-null, so the check after the call proves that Clone clears the result although it
  // is not implemented. The pointer is only borrowed here and holds no reference.
  IStream* clone = m_stream;
  EXPECT_EQ(m_stream->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(m_stream->Commit(0), S_OK);
}

// WriteSizedInPlace on streams of every relation between the old size, the position and the
// size written: the result of SetSize(size) and a Write of the bytes at the position (which
// grows the stream to the position even when it writes nothing).
TEST(StreamInPlace, WritesAsSetSizeThenWrite) {
  struct Case {
    std::string before;
    ULONGLONG position;
    std::string bytes;
  };
  const Case cases[] = {
      {"", 0, "frame"},       {"", 0, ""},             {"longer old bytes", 0, "abc"},
      {"ab", 0, "frame"},     {"0123456789", 3, "ab"}, {"0123456789", 8, "abcd"},
      {"01", 6, "abc"},       {"", 4, "xy"},           {"0123456789", 10, "z"},
      {"0123456789", 2, ""},
  };
  // Builds a stream with the old bytes and the position of the case. The position may lie beyond
  // the end; seeking there does not grow the stream.
  const auto make = [](const Case& c) {
    platform::CComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, 1, stream.Receive()), S_OK);
    ULONG written = 0;
    EXPECT_EQ(stream->Write(c.before.data(), ULONG(c.before.size()), &written), S_OK);
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(c.position);
    EXPECT_EQ(stream->Seek(to, STREAM_SEEK_SET, nullptr), S_OK);
    return stream;
  };
  // Takes the block's bytes and the position. A seek by zero from the current position is how
  // IStream tells where it stands.
  const auto state = [](IStream* stream) {
    HGLOBAL block = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER position;
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_CUR, &position), S_OK);
    return std::make_pair(BlockBytes(block), position.QuadPart);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before + "/" + std::to_string(c.position) + "/" + c.bytes);
    // The stream must end right behind the bytes written: with "0123456789", position 8 and
    // "abcd", size is 4 and end is 12.
    const std::size_t size = c.bytes.size(), end = c.position + size;
    const auto stream = make(c);
    // The callback gets the address at which to put its bytes, so they go straight into the block
    // without a buffer in between. Its return value says whether the fill worked.
    ASSERT_EQ(platform::WriteSizedInPlace(stream, ULONG(size), [&](BYTE* at) {
                // With nothing to write, the address is left untouched, so the test asks nothing
                // of it in that case.
                if (size) std::memcpy(at, c.bytes.data(), size);
                return true;
              }),
              S_OK);
    const auto [bytes, position] = state(stream);
    ASSERT_EQ(bytes.size(), end);
    EXPECT_EQ(position, end);
    // For "0123456789", position 8 and "abcd", bytes 0 to 3 are kept, 4 to 7 are zero because the
    // size was first cut to 4, and 8 to 11 are the new ones. For "01", position 6 and "abc", byte
    // 2 was only added by the resize and is not checked.
    for (std::size_t i = 0; i < end; ++i) {
      if (i >= c.position) {
        EXPECT_EQ(bytes[i], c.bytes[i - c.position]) << i;  // written
      } else if (i >= size) {
        EXPECT_EQ(bytes[i], '\0') << i;  // the gap past the new size
      } else if (i < c.before.size()) {
        EXPECT_EQ(bytes[i], c.before[i]) << i;  // kept below the new size
      }  // else grown by SetSize: not promised
    }

    // A fill that fails leaves the size of the write and the position where it was.
    const auto failed = make(c);
    // Uses a fresh stream, since the first one has already been changed. The block is resized
    // before the callback runs, so a failed fill does not bring the old size back; only the
    // position stays.
    EXPECT_EQ(platform::WriteSizedInPlace(failed, ULONG(size), [](BYTE*) { return false; }), E_FAIL);
    const auto [failedBytes, failedPosition] = state(failed);
    EXPECT_EQ(failedBytes.size(), end);
    EXPECT_EQ(failedPosition, c.position);
  }
}

TEST(StreamOnBlock, StartsAtZeroOverTheBlocksBytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 3);
  std::memcpy(GlobalLock(block), "xyz", 3);
  GlobalUnlock(block);
  {
    platform::CComPtr<IStream> stream;
    // The flag 0 leaves the block with its maker, who still has to free it after the stream is
    // gone.
    ASSERT_EQ(CreateStreamOnHGlobal(block, 0, stream.Receive()), S_OK);
    char bytes[4] = {};
    ULONG read = 0;
    ASSERT_EQ(stream->Read(bytes, 4, &read), S_OK);
    EXPECT_EQ(read, 3u);
    // The array starts zeroed and only 3 of the 4 bytes are filled, so the last one ends the
    // string for this comparison.
    EXPECT_STREQ(bytes, "xyz");
    HGLOBAL under = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream, &under), S_OK);
    EXPECT_EQ(under, block);
  }
  // Without delete-on-release the block outlives the stream.
  EXPECT_EQ(GlobalSize(block), 3u);
  {
    platform::CComPtr<IStream> stream;
    // The second stream takes the block over. Its release at the end of this scope frees it, even
    // though the block came from outside.
    ASSERT_EQ(CreateStreamOnHGlobal(block, 1, stream.Receive()), S_OK);
  }
  EXPECT_EQ(GlobalLock(block), nullptr);  // freed with the stream

  IStream* stream = reinterpret_cast<IStream*>(1);
  // The block has been freed by now, so its handle is refused like one that never existed. The
  // result pointer is cleared although it came in non-null.
  EXPECT_EQ(CreateStreamOnHGlobal(block, 1, &stream), E_INVALIDARG);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, 1, nullptr), E_INVALIDARG);
}

// A stream that is not over global memory.
class CForeignStream final : public platform::CComObject<CForeignStream, IStream> {
 public:
  // Refuses every call. The class only has to be a proper IStream with no block underneath, so the
  // functions tested below must detect that and not take any stream for one of their own.
  HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};

TEST(StreamOnBlock, OtherStreamsHaveNoBlock) {
  platform::CComPtr<IStream> foreign;
  ASSERT_EQ(platform::CreateComObject<CForeignStream>(IStream::kIid, foreign.ReceiveVoid()), S_OK);
  // Starts non-null, to show that the failed call clears it.
  HGLOBAL block = reinterpret_cast<HGLOBAL>(1);
  EXPECT_EQ(GetHGlobalFromStream(foreign, &block), E_INVALIDARG);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(GetHGlobalFromStream(nullptr, &block), E_INVALIDARG);
  // The callback reports success, so the failure can come only from the stream. The result differs
  // from the E_INVALIDARG that GetHGlobalFromStream gives for the same object.
  EXPECT_EQ(platform::WriteSizedInPlace(foreign, 1, [](BYTE*) { return true; }), E_NOINTERFACE);
}

}  // namespace

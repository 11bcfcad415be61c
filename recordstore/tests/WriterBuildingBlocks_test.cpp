// The writer's building blocks: frame streams in 1,000,000-byte chunks, the memory file,
// the write targets and the frame-time texts.
#include "recordstore/CFuseFile.h"
#include "recordstore/CKesMemFile.h"
#include "recordstore/CKesWriteRecordBase.h"

#include "ParserTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A memory target that notes the size of every write.
class CNotingTarget : public CFuseFile {
 public:
  CNotingTarget() : CFuseFile(&m_file) {}
  HRESULT Write(const void* data, std::uint32_t size) override {
    // Noted before the write is passed on, so the list shows the calls made, whatever their
    // result.
    writes.push_back(size);
    return CFuseFile::Write(data, size);
  }
  Bytes Image() const { return Bytes(m_file.Data(), m_file.Data() + m_file.Length()); }
  std::vector<std::uint32_t> writes;

 private:
  CKesMemFile m_file;
};

// The i / 251 term breaks the 256-byte period that i * 7 has on its own, so a block copied to the
// wrong place is less likely to match by chance. Different seeds keep neighbouring frames apart.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(seed + i * 7 + i / 251);
  return bytes;
}

// --- FrameStream --------------------------------------------------------------------------

TEST(FrameStream, ExactlyOneChunkStaysInTheFirstChunkAndTheNextByteStartsAnother) {
  FrameStream stream;
  const Bytes a = Pattern(600'000, 1), b = Pattern(400'000, 2), c = Pattern(1, 3);
  stream.Append(a.data(), std::uint32_t(a.size()));
  stream.Append(b.data(), std::uint32_t(b.size()));
  EXPECT_EQ(stream.chunks.size(), 1u);
  // A chunk filled to its last byte still counts as the current one: used stands at 1,000,000 and
  // fullChunks at 0 until another byte arrives. Opening the next chunk early would leave an empty
  // chunk to be written.
  EXPECT_EQ(stream.fullChunks, 0u);
  EXPECT_EQ(stream.used, 1'000'000u);
  {
    CNotingTarget target;
    // Writing does not consume the stream. The same bytes go out again below, together with the
    // one appended in between.
    ASSERT_EQ(stream.WriteTo(target), S_OK);
    EXPECT_EQ(target.writes, (std::vector<std::uint32_t>{1'000'000}));
  }

  stream.Append(c.data(), 1);
  EXPECT_EQ(stream.chunks.size(), 2u);
  EXPECT_EQ(stream.fullChunks, 1u);
  CNotingTarget target;
  ASSERT_EQ(stream.WriteTo(target), S_OK);
  // There is one write per chunk, not per frame: the two frames share the first write.
  EXPECT_EQ(target.writes, (std::vector<std::uint32_t>{1'000'000, 1}));
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  EXPECT_EQ(target.Image(), all);
  // Frame boundaries are lost in the chunks, so sizes is the only record of where each frame ends.
  EXPECT_EQ(stream.sizes, (std::vector<std::uint32_t>{600'000, 400'000, 1}));
  EXPECT_EQ(stream.total, 1'000'001u);
}

TEST(FrameStream, AFrameLargerThanAChunkSpreadsOverNewChunksWithoutMovingEarlierBytes) {
  FrameStream stream;
  // Leaves one free byte in the first chunk. The big frame puts one byte there, fills two more
  // chunks and leaves 499,999 bytes in a fourth.
  const Bytes first = Pattern(999'999, 4), big = Pattern(2'500'000, 5);
  stream.Append(first.data(), std::uint32_t(first.size()));
  // Kept to show that growing the list of chunks does not reallocate or copy the bytes already
  // stored.
  const std::uint8_t* firstChunk = stream.chunks[0].get();
  stream.Append(big.data(), std::uint32_t(big.size()));
  EXPECT_EQ(stream.chunks[0].get(), firstChunk);
  EXPECT_EQ(stream.chunks.size(), 4u);
  EXPECT_EQ(stream.used, 3'499'999u - 3'000'000u);
  CNotingTarget target;
  ASSERT_EQ(stream.WriteTo(target), S_OK);
  EXPECT_EQ(target.writes, (std::vector<std::uint32_t>{1'000'000, 1'000'000, 1'000'000, 499'999}));
  Bytes all = first;
  all.insert(all.end(), big.begin(), big.end());
  EXPECT_EQ(target.Image(), all);

  stream.Reset();
  // Reset keeps one chunk for reuse instead of freeing everything, so an empty stream is told by
  // Count() and HoldsBytes(), not by the number of chunks.
  EXPECT_EQ(stream.chunks.size(), 1u);
  EXPECT_EQ(stream.Count(), 0u);
  EXPECT_FALSE(stream.HoldsBytes());
}

// --- CKesMemFile ---------------------------------------------------------------------------

TEST(KesMemFile, GrowsByWholeStepsAndDetachesItsImage) {
  // The step is 1,024 bytes. Lengths of 1, 1,501 and 4,501 need 1, 2 and 5 steps, which gives
  // capacities of 1,024, 2,048 and 5,120; the last write grows by three steps at once.
  CKesMemFile file(1024);
  const Bytes a = Pattern(1, 1), b = Pattern(1500, 2), c = Pattern(3000, 3);
  file.Write(a.data(), a.size());
  EXPECT_EQ(file.Capacity(), 1024u);
  file.Write(b.data(), b.size());
  EXPECT_EQ(file.Capacity(), 2048u);
  file.Write(c.data(), c.size());
  EXPECT_EQ(file.Capacity(), 5120u);
  EXPECT_EQ(file.Length(), 4501u);

  // Writing at an earlier position overwrites without extending.
  file.Seek(1);
  const Bytes d = Pattern(10, 9);
  file.Write(d.data(), d.size());
  EXPECT_EQ(file.Length(), 4501u);
  EXPECT_EQ(file.Position(), 11u);

  Bytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  // Mirrors the overwrite at position 1, so the final image shows that the bytes on both sides of
  // those ten are unchanged.
  std::copy(d.begin(), d.end(), expected.begin() + 1);

  HGLOBAL block = file.Detach();
  // Detach hands the memory to the caller, who must free it, and leaves the file empty.
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(file.Length(), 0u);
  EXPECT_EQ(file.Data(), nullptr);
  // The block is cut to the 4,501 bytes written, not left at the capacity of 5,120, so its size
  // can serve as the length of the image.
  ASSERT_EQ(GlobalSize(block), expected.size());
  const auto* p = static_cast<const std::uint8_t*>(GlobalLock(block));
  EXPECT_EQ(Bytes(p, p + expected.size()), expected);
  // Detached memory is unlocked: this lock was the only one.
  EXPECT_EQ(GlobalUnlock(block), 0);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(KesMemFile, FailuresAreThrownAsTheirCodes) {
  // With a step of 0 the file cannot grow, so even a single byte fails.
  CKesMemFile noStep(0);
  const std::uint8_t byte = 1;
  try {
    noStep.Write(&byte, 1);
    // FAIL returns from the test at once, so a call that does not throw cannot slip through to the
    // later checks.
    FAIL() << "no growth step";
  } catch (int code) {
    EXPECT_EQ(code, CKesMemFile::kErrorGrow);
  }
  CKesMemFile file;
  try {
    file.Write(nullptr, 4);
    FAIL() << "no buffer";
  } catch (int code) {
    EXPECT_EQ(code, CKesMemFile::kErrorBuffer);
  }
  file.Write(&byte, 1);
  try {
    // The file holds one byte, so position 2 would leave a gap.
    file.Seek(2);
    FAIL() << "seek past the end";
  } catch (int code) {
    EXPECT_EQ(code, CKesMemFile::kErrorSeek);
  }
  // Nothing was written by the failures; an empty detach hands out no memory.
  EXPECT_EQ(file.Length(), 1u);
  CKesMemFile empty;
  EXPECT_EQ(empty.Detach(), nullptr);
}

// --- CFuseFile -----------------------------------------------------------------------------

TEST(FuseFile, FileTargetWritesReadsBackCutsAndClosesOnce) {
  const auto path = recordtest::TestDir() / "fuse.bin";
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(descriptor, 0);
  // The target takes over the descriptor and closes it itself; the test must not close it again.
  CFuseFile target(descriptor);
  EXPECT_EQ(target.GetKind(), CFuseFile::kKindFile);
  const Bytes a = Pattern(5000, 1);
  ASSERT_EQ(target.Write(a.data(), std::uint32_t(a.size())), S_OK);
  Bytes back(100);
  ASSERT_EQ(target.ReadAt(4000, back.data(), back.size()), S_OK);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), a.begin() + 4000));
  // 4950 + 100 is 5050, past the 5,000 bytes written. A read that could deliver only 50 bytes
  // counts as a failure, not as a short success.
  EXPECT_NE(target.ReadAt(4950, back.data(), back.size()), S_OK);  // past what was written

  // The next write must continue at the new end. Had the position stayed at 5,000, the file would
  // hold a gap of zeros and its length would be 5,010 instead of 3,010.
  ASSERT_EQ(target.Truncate(3000), S_OK);
  const Bytes b = Pattern(10, 2);
  ASSERT_EQ(target.Write(b.data(), std::uint32_t(b.size())), S_OK);
  EXPECT_EQ(target.Length(), 3010u);
  EXPECT_EQ(target.Close(), S_OK);
  EXPECT_TRUE(target.IsClosed());
  EXPECT_EQ(target.Close(), S_OK);  // the descriptor is not closed twice
  // A closed target refuses writes with the invalid-handle error.
  EXPECT_EQ(target.Write(b.data(), 1), HRESULT_FROM_WIN32(6));

  Bytes expected(a.begin(), a.begin() + 3000);
  expected.insert(expected.end(), b.begin(), b.end());
  // Reads the file back by its path, so the comparison does not rely on what the target reports
  // about itself.
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), expected);
}

TEST(FuseFile, SystemErrorsBecomeWin32Results) {
  EXPECT_EQ(HResultFromErrno(0), S_OK);
  // The high word 0x8007 marks a failed Win32 result and the low word is the error code: 0x70 is
  // 112.
  EXPECT_EQ(HResultFromErrno(ENOSPC), HRESULT(0x80070070u));  // disk full, 112
  EXPECT_EQ(HResultFromErrno(EACCES), HRESULT(0x80070005u));
  EXPECT_EQ(HResultFromErrno(EBADF), HRESULT(0x80070006u));
  EXPECT_EQ(HResultFromErrno(EIO), HRESULT(0x8007001Du));     // write fault, 29
}

// --- Frame-time texts ----------------------------------------------------------------------

struct TimeCase {
  const char16_t* text;
  bool valid;
  std::uint32_t msOfDay;
  std::uint32_t date;
};

class FrameTimeText : public testing::TestWithParam<TimeCase> {};

TEST_P(FrameTimeText, IsReadAsTheStoredTime) {
  const TimeCase& c = GetParam();
  // A null text cannot become a string view, so an empty one stands in here, and the call below
  // passes the null pointer itself.
  platform::CBstr text(std::u16string_view(c.text ? c.text : u""));
  ::RecordFrameTime time{7, 7};
  // The time starts with values other than zero, so the case whose time of day is 0 passes only if
  // the field is really written.
  EXPECT_EQ(CKesWriteRecordBase::RecordFrameTime(c.text ? text.Get() : nullptr, time), c.valid);
  // For a refused text only the return value is checked; what the call leaves in time is not
  // pinned down.
  if (c.valid) {
    EXPECT_EQ(time.msOfDay, c.msOfDay);
    EXPECT_EQ(time.date, c.date);
  }
}

// 09:05:03.007 is 32,400,000 + 300,000 + 3,007 = 32,703,007 ms, and 2024-02-01 packs to
// 0x07E80201. Year 0 is accepted, while a month or day of 0 is not.
INSTANTIATE_TEST_SUITE_P(
    Texts, FrameTimeText,
    testing::Values(TimeCase{u"99991231235959999", true, 86'399'999u, 0x270F0C1Fu},
                    TimeCase{u"20240201090503007", true, 9 * 3'600'000u + 5 * 60'000u + 3007u, 0x07E80201u},
                    TimeCase{u"00000101000000000", true, 0, 0x00000101u},
                    TimeCase{u"20240101240000000", false, 0, 0},   // hour 24
                    TimeCase{u"20240101236000000", false, 0, 0},   // minute 60
                    TimeCase{u"20240101235960000", false, 0, 0},   // second 60
                    TimeCase{u"20240001120000000", false, 0, 0},   // month 0
                    TimeCase{u"20241301120000000", false, 0, 0},   // month 13
                    TimeCase{u"20240100120000000", false, 0, 0},   // day 0
                    TimeCase{u"20240132120000000", false, 0, 0},   // day 32
                    TimeCase{u"2024010112000000", false, 0, 0},    // 16 digits
                    TimeCase{u"202401011200000000", false, 0, 0},  // 18 digits
                    TimeCase{u"2024O101120000000", false, 0, 0},   // a letter
                    TimeCase{u"2024-101120000000", false, 0, 0},
                    TimeCase{u"", false, 0, 0},
                    TimeCase{nullptr, false, 0, 0}));

}  // namespace

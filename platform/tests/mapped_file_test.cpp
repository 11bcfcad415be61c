/*
 * Checks read-only file access by offset and by memory-mapped view. The fixture writes a patterned
 * file a little over three allocation granules long, and the tests open it with CReadOnlyFile,
 * then read it through ReadAt or map parts of it with CMappedView. Views are addressed by file
 * offset, not by position in the view, so expected bytes come straight from bytes_ at the same
 * index.
 */
#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// HOME must be set, since the result of getenv goes straight into a path.
class MappedFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(std::getenv("HOME")) / "mapped";
    fs::create_directories(dir_);
    // Three granules and a bit, each byte its own offset's low bits.
    const std::size_t g = platform::AllocationGranularity();
    bytes_.resize(3 * g + 123);
    // i * 7 alone repeats every 256 bytes; adding i / 251 makes bytes 256 apart differ, so data
    // from a wrong offset shows up. Offset 251 gives 1757 + 1, stored as 222.
    for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = std::uint8_t(i * 7 + i / 251);
    path_ = dir_ / "data.bin";
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
  }
  fs::path dir_, path_;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(MappedFileTest, OpenTellsMissingFromUnusable) {
  platform::CReadOnlyFile file;
  EXPECT_EQ(file.Open(dir_ / "absent"), platform::CReadOnlyFile::OpenResult::NotFound);
  EXPECT_EQ(file.Open(dir_ / "absent" / "below"), platform::CReadOnlyFile::OpenResult::NotFound);
  // A folder exists but cannot serve as a data file, hence Failed and not NotFound.
  EXPECT_EQ(file.Open(dir_), platform::CReadOnlyFile::OpenResult::Failed);
  const fs::path fifo = dir_ / "fifo";
  // A plain read-only open of a FIFO waits until a writer appears, which would hang the test here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(file.Open(fifo), platform::CReadOnlyFile::OpenResult::Failed);  // does not block
  EXPECT_FALSE(file.IsOpen());
  ASSERT_EQ(file.Open(path_), platform::CReadOnlyFile::OpenResult::Ok);
  EXPECT_EQ(file.Size(), bytes_.size());
}

TEST_F(MappedFileTest, ReadAtReadsExactlyOrFails) {
  platform::CReadOnlyFile file;
  ASSERT_EQ(file.Open(path_), platform::CReadOnlyFile::OpenResult::Ok);
  std::uint8_t buf[36];
  ASSERT_TRUE(file.ReadAt(bytes_.size() - 36, buf, 36));
  EXPECT_EQ(0, std::memcmp(buf, bytes_.data() + bytes_.size() - 36, 36));
  // Just 35 bytes remain from this offset, so a request for 36 must fail instead of returning a
  // short read.
  EXPECT_FALSE(file.ReadAt(bytes_.size() - 35, buf, 36));
}

// Reading a recording is no access worth recording: neither reads nor views move the file's
// access time (a plain read here does, so the check means something).
TEST_F(MappedFileTest, ReadsAndViewsLeaveTheAccessTime) {
  const auto ageAccessTime = [&] {
    // UTIME_OMIT leaves the modification time alone. An access time older than that is one that
    // even a relatime mount updates on the next read.
    const timespec times[2] = {{946684800, 0}, {0, UTIME_OMIT}};  // 2000-01-01, before the write
    ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  };
  const auto accessTime = [&] {
    struct stat st {};
    EXPECT_EQ(stat(path_.c_str(), &st), 0);
    return st.st_atim.tv_sec;
  };
  ageAccessTime();
  {
    std::ifstream plain(path_, std::ios::binary);
    char byte = 0;
    plain.read(&byte, 1);
  }
  // The plain read is the control: if it did not move the time, an unchanged time later would
  // prove nothing.
  if (accessTime() == 946684800) GTEST_SKIP() << "this file system keeps no access times";
  ageAccessTime();
  platform::CReadOnlyFile file;
  ASSERT_EQ(file.Open(path_), platform::CReadOnlyFile::OpenResult::Ok);
  std::uint8_t buf[64];
  ASSERT_TRUE(file.ReadAt(100, buf, sizeof buf));
  platform::CMappedView view;
  ASSERT_TRUE(view.Map(file, 0, bytes_.size()));
  EXPECT_EQ(*view.At(bytes_.size() - 1), bytes_.back());
  EXPECT_EQ(accessTime(), 946684800);
}

TEST_F(MappedFileTest, ViewsStartAlignedAndAnswerByFileOffset) {
  platform::CReadOnlyFile file;
  ASSERT_EQ(file.Open(path_), platform::CReadOnlyFile::OpenResult::Ok);
  const std::uint64_t g = platform::AllocationGranularity();
  platform::CMappedView view;
  EXPECT_FALSE(view.Map(file, 1, 10));                  // unaligned start
  EXPECT_FALSE(view.Map(file, 0, bytes_.size() + 1));   // past the end of the file
  // Aligned, but beyond the end at 3 * g + 123. After these refusals the view stays unmapped with
  // offset -1.
  EXPECT_FALSE(view.Map(file, 4 * g, 1));
  EXPECT_FALSE(view.IsMapped());
  EXPECT_EQ(view.Offset(), -1);

  // MapRange rounds the start down to a granule: 2 * g + 5 becomes 2 * g, and the view runs on to
  // the end, g + 123 bytes.
  const std::uint64_t begin = 2 * g + 5;
  ASSERT_TRUE(view.MapRange(file, begin, bytes_.size()));
  EXPECT_EQ(view.Offset(), std::int64_t(2 * g));
  EXPECT_EQ(view.Size(), bytes_.size() - 2 * g);
  EXPECT_EQ(*view.At(begin), bytes_[begin]);
  EXPECT_EQ(*view.At(bytes_.size() - 1), bytes_.back());

  EXPECT_TRUE(view.Contains(2 * g, bytes_.size() - 2 * g));
  // An empty range exactly at the end still counts as inside.
  EXPECT_TRUE(view.Contains(bytes_.size(), 0));
  EXPECT_FALSE(view.Contains(2 * g - 1, 1));
  EXPECT_FALSE(view.Contains(bytes_.size() - 1, 2));
  // Added in 64 bits, this offset and length wrap to 2 * g, which would look like an end inside
  // the view.
  EXPECT_FALSE(view.Contains(2 * g + 1, UINT64_MAX));  // no wrap

  platform::CMappedView moved = std::move(view);
  EXPECT_FALSE(view.IsMapped());
  EXPECT_EQ(*moved.At(begin), bytes_[begin]);
  moved.Unmap();
  EXPECT_FALSE(moved.Contains(2 * g, 1));
}

}  // namespace

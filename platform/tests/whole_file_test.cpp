/*
 * Checks platform::ReadWholeFile, which loads a file into a string or byte vector under a size cap
 * and reports the outcome as a status. The tests build real files, links, a FIFO and a socket in a
 * folder under HOME and compare status and content. A recurring rule is that the output never
 * keeps old content: it is empty after a refusal and after reading an empty file.
 */
#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::WholeFileStatus;

class WholeFileTest : public testing::Test {
 protected:
  // HOME must be set. The folder is not emptied, so files of earlier tests may still be there.
  void SetUp() override {
    dir_ = fs::path(std::getenv("HOME")) / "whole";
    fs::create_directories(dir_);
  }
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  }
  fs::path dir_;
};

TEST_F(WholeFileTest, ReadsEveryByteAsStored) {
  // A byte-order mark, a NUL and bytes that are no valid UTF-8 all come back unchanged.
  std::string bytes = "\xEF\xBB\xBFhead";
  bytes += '\0';
  // The pattern i * 31 runs through all 256 byte values, and i / 977 shifts it now and then, so a
  // block that is lost, repeated or misplaced changes the result.
  for (int i = 0; i < 200000; ++i) bytes += char(i * 31 + i / 977);
  const fs::path path = Write("data.bin", bytes);
  std::string text;
  // The cap equals the file size exactly, which must still be accepted.
  ASSERT_EQ(platform::ReadWholeFile(path, text, bytes.size()), WholeFileStatus::Ok);
  // A plain truth check keeps a failure from printing some 200,000 bytes.
  EXPECT_TRUE(text == bytes);
  std::vector<std::uint8_t> raw;
  ASSERT_EQ(platform::ReadWholeFile(path, raw, 1 << 20), WholeFileStatus::Ok);
  EXPECT_TRUE(std::string(raw.begin(), raw.end()) == bytes);

  const fs::path empty = Write("empty", "");
  text = "left over";
  EXPECT_EQ(platform::ReadWholeFile(empty, text, 10), WholeFileStatus::Ok);
  EXPECT_TRUE(text.empty());
}

TEST_F(WholeFileTest, RefusesWhatIsNotARegularFileAtOnce) {
  const fs::path fifo = dir_ / "fifo.xml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A listening-less socket file: open fails (ENXIO), which is not "missing".
  const fs::path sock = dir_ / "sock";
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  // Binding creates the socket's file, which remains after the descriptor is closed.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(s);

  // A path below a plain file counts as not found, like a missing folder. The FIFO has no writer
  // and /dev/zero has no end, so an ordinary open or read of them could hang the test.
  const struct {
    fs::path path;
    WholeFileStatus expected;
  } cases[] = {
      {dir_ / "absent", WholeFileStatus::NotFound},
      {dir_ / "absent" / "below", WholeFileStatus::NotFound},
      {Write("plain", "x") / "below", WholeFileStatus::NotFound},
      {dir_, WholeFileStatus::NotRegular},
      {fifo, WholeFileStatus::NotRegular},
      {"/dev/zero", WholeFileStatus::NotRegular},
      {"/dev/null", WholeFileStatus::NotRegular},
      {sock, WholeFileStatus::Failed},
  };
  for (const auto& c : cases) {
    // Old content makes the emptiness check below meaningful.
    std::string out = "stale";
    EXPECT_EQ(platform::ReadWholeFile(c.path, out, 1 << 20), c.expected) << c.path;
    EXPECT_TRUE(out.empty()) << c.path;
  }
}

TEST_F(WholeFileTest, CapIsTheLargestSizeRead) {
  const fs::path path = Write("ten", "0123456789");
  std::string out;
  EXPECT_EQ(platform::ReadWholeFile(path, out, 10), WholeFileStatus::Ok);
  EXPECT_EQ(out, "0123456789");
  EXPECT_EQ(platform::ReadWholeFile(path, out, 9), WholeFileStatus::TooLarge);
  EXPECT_TRUE(out.empty());
  std::vector<std::uint8_t> raw{1, 2};
  EXPECT_EQ(platform::ReadWholeFile(path, raw, 0), WholeFileStatus::TooLarge);
  EXPECT_TRUE(raw.empty());
}

TEST_F(WholeFileTest, RefusedLinksAreNeitherReadNorFollowed) {
  const fs::path target = Write("target", "secret");
  const fs::path link = dir_ / "link.jpg";
  // Creating a link fails when the name is taken, so a leftover one goes first.
  fs::remove(link);
  fs::create_symlink(target, link);
  std::string out;
  EXPECT_EQ(platform::ReadWholeFile(link, out, 100), WholeFileStatus::Ok);
  EXPECT_EQ(out, "secret");
  // Refusing links turns the same path from Ok to NotRegular, and the text read just before must
  // be cleared.
  EXPECT_EQ(platform::ReadWholeFile(link, out, 100, platform::WholeFileLinks::kRefuse),
            WholeFileStatus::NotRegular);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(platform::ReadWholeFile(target, out, 100, platform::WholeFileLinks::kRefuse),
            WholeFileStatus::Ok);
  EXPECT_EQ(out, "secret");
}

TEST(WholeFileProc, ReadsFilesWhoseSizeIsNotKnownAhead) {
  // /proc files report size 0 and are read to their end, within the cap.
  std::string out;
  ASSERT_EQ(platform::ReadWholeFile("/proc/self/status", out, 1 << 20), WholeFileStatus::Ok);
  EXPECT_NE(out.find("Name:"), std::string::npos);
  // The reported size of 0 passes a cap of 8, so the refusal has to come from counting the bytes
  // actually read.
  EXPECT_EQ(platform::ReadWholeFile("/proc/self/status", out, 8), WholeFileStatus::TooLarge);
}

}  // namespace

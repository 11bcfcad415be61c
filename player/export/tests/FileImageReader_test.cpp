// The recorded-frame reader over the record store: counts, pictures and bytes of motion-JPEG
// and H.264 record files, frames that are no picture, and the temporary folder.
#include "ExportTestSupport.h"
#include "platform/work_folder.h"
#include "export/CFileImageReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace {

using namespace exporttest;

// Checks the recorded-frame reader against record files that the tests write themselves, so every
// count, byte and picture has a known source. The suite registers the record store and makes one
// JPEG clip; a test then writes frames into a record file, opens a reader on its path and calls
// IsValid before asking for frames. LoadImage fills a picture the caller owns, while GetFrameBytes
// points into a buffer of the reader. Construction already needs the temporary folder and the
// record store, and a failure there arrives as a thrown std::wstring.
constexpr int kWidth = 160, kHeight = 120, kFrames = 8;

class FileImageReaderTest : public testing::Test {
 protected:
  // Registration comes first because constructing a reader throws when the record store is not in
  // the class registry.
  static void SetUpTestSuite() {
    RegisterRecordStore();
    clip_ = new recordings::CVideoClip(recordings::MakeJpegClip(Folder("clip"), kFrames, kWidth, kHeight));
  }
  static void TearDownTestSuite() { delete clip_; }
  // A file of the same name is replaced, so tests that share "plain.rec" each start from a fresh
  // record.
  static std::wstring Record(const std::string& name, const std::vector<Bytes>& frames) {
    return platform::Utf8ToWide(WriteJpegRecord(Folder("records") / name, frames, kWidth, kHeight).string());
  }
  // Shared by the whole suite, so a test that reorders or changes frames works on a copy.
  static recordings::CVideoClip* clip_;
};

recordings::CVideoClip* FileImageReaderTest::clip_ = nullptr;

TEST_F(FileImageReaderTest, MotionJpegFramesComeAsRecorded) {
  CFileImageReader reader(Record("plain.rec", clip_->frames));
  // The count stays 0 until IsValid has been called, even for a good file.
  EXPECT_EQ(reader.GetFrameCount(), 0);
  ASSERT_TRUE(reader.IsValid());
  EXPECT_EQ(reader.GetFrameCount(), kFrames);
  for (int k : {0, 3, kFrames - 1}) {
    SCOPED_TRACE(k);
    std::size_t count = 0;
    const std::uint8_t* bytes = reader.GetFrameBytes(k, count);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(Bytes(bytes, bytes + count), clip_->frames[std::size_t(k)]);
    platform::CImage picture;
    ASSERT_TRUE(reader.LoadImage(picture, k));
    EXPECT_EQ(picture.GetWidth(), kWidth);
    EXPECT_EQ(picture.GetHeight(), kHeight);
    EXPECT_EQ(picture.GetBPP(), 24);
    recordings::CBgrPicture expected;
    ASSERT_TRUE(recordings::DecodeJpeg(clip_->frames[std::size_t(k)], expected));
    Bytes rows;
    // Rows are fetched by address and packed top first, the layout of expected.bgr, so the
    // comparison does not depend on how CImage orders or pads its rows.
    for (int y = 0; y < kHeight; ++y) {
      const std::uint8_t* row = picture.GetPixelAddress(0, y);
      rows.insert(rows.end(), row, row + kWidth * 3);
    }
    EXPECT_GE(recordings::Psnr(rows.data(), expected.bgr.data(), rows.size()), 40.0);
  }
}

TEST_F(FileImageReaderTest, FileThatCannotBeOpenedIsInvalid) {
  const fs::path junk = Folder("records") / "junk.rec";
  // The file exists but holds 300 equal bytes and no record; the other path does not exist at all.
  // Both must end the same way.
  recordings::WriteFile(junk, Bytes(300, 0x5A));
  for (const fs::path& path : {junk, Folder("records") / "missing.rec"}) {
    SCOPED_TRACE(path);
    CFileImageReader reader(platform::Utf8ToWide(path.string()));
    EXPECT_FALSE(reader.IsValid());
    EXPECT_EQ(reader.GetFrameCount(), 0);
    platform::CImage picture;
    EXPECT_FALSE(reader.LoadImage(picture, 0));
    std::size_t count = 7;
    EXPECT_EQ(reader.GetFrameBytes(0, count), nullptr);
  }
}

// A failed load leaves the caller's picture as it was: same pixels, same buffer.
TEST_F(FileImageReaderTest, FailedLoadKeepsThePicture) {
  // A start-of-image marker and one complete 20-byte JFIF header, then filler up to 600 bytes: it
  // begins like a JPEG but holds no picture to decode.
  Bytes broken = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  broken.resize(600, 0x33);
  std::vector<Bytes> frames = {clip_->frames[0], broken, clip_->frames[2]};
  CFileImageReader reader(Record("broken.rec", frames));
  ASSERT_TRUE(reader.IsValid());
  platform::CImage picture;
  ASSERT_TRUE(reader.LoadImage(picture, 0));
  const std::uint8_t* buffer = picture.GetBuffer();
  const Bytes before(buffer, buffer + picture.GetBufferSize());
  // The record has frames 0 to 2, so 1 is the broken one, 3 is just past the end, and 100 and -1
  // are far outside.
  for (int index : {1, 3, 100, -1}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(reader.LoadImage(picture, index));
    // This must stop the test on a mismatch, because the pixel comparison below reads through the
    // old pointer.
    ASSERT_EQ(picture.GetBuffer(), buffer);
    EXPECT_EQ(picture.GetWidth(), kWidth);
    EXPECT_EQ(Bytes(buffer, buffer + picture.GetBufferSize()), before);
  }
  // The broken frame's bytes are still served as they were recorded.
  std::size_t count = 0;
  const std::uint8_t* bytes = reader.GetFrameBytes(1, count);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(Bytes(bytes, bytes + count), broken);
  EXPECT_TRUE(reader.LoadImage(picture, 2));
}

// The bytes live in one buffer of the reader: a second call replaces the first frame's bytes.
TEST_F(FileImageReaderTest, FrameBytesReuseOneBuffer) {
  // Frames ordered by size, largest first, so that the buffer never has to grow.
  std::vector<Bytes> frames = clip_->frames;
  std::sort(frames.begin(), frames.end(), [](const Bytes& a, const Bytes& b) { return a.size() > b.size(); });
  ASSERT_GT(frames[0].size(), frames[1].size());
  CFileImageReader reader(Record("sorted.rec", frames));
  ASSERT_TRUE(reader.IsValid());
  std::size_t first = 0, second = 0;
  const std::uint8_t* a = reader.GetFrameBytes(0, first);
  ASSERT_NE(a, nullptr);
  const std::uint8_t* b = reader.GetFrameBytes(1, second);
  // Equal pointers mean the bytes from the first call are gone; a caller that needs them longer
  // must copy them before the next call.
  ASSERT_EQ(a, b);
  EXPECT_EQ(second, frames[1].size());
  EXPECT_EQ(Bytes(a, a + second), frames[1]);
  EXPECT_EQ(reader.GetFrameBytes(kFrames, second), nullptr);
}

TEST_F(FileImageReaderTest, TemporaryFolderIsPerThreadUnderThePrivateBase) {
  const std::wstring path = Record("plain.rec", clip_->frames);
  const fs::path expected =
      platform::PrivateWorkBase() / ("KestraPlayer_" + std::to_string(platform::CurrentThreadId()));
  CFileImageReader first(path);
  EXPECT_EQ(fs::path(platform::WideToUtf8(first.GetTempFolder())), expected);
  EXPECT_TRUE(fs::is_directory(expected));
  CFileImageReader second(path);  // finds the folder present
  EXPECT_EQ(second.GetTempFolder(), first.GetTempFolder());
  std::wstring other;
  // The join both ends the other thread and makes its write to the string visible before it is
  // compared.
  std::thread([&] { other = CFileImageReader(path).GetTempFolder(); }).join();
  EXPECT_NE(other, first.GetTempFolder());
  EXPECT_EQ(fs::path(platform::WideToUtf8(other)).parent_path(), platform::PrivateWorkBase());
}

TEST_F(FileImageReaderTest, ConstructionFailuresThrowTheirTexts) {
  const std::wstring path = Record("plain.rec", clip_->frames);
  {
    SCOPED_TRACE("the folder's name is taken by a link");
    const fs::path folder =
        platform::PrivateWorkBase() / ("KestraPlayer_" + std::to_string(platform::CurrentThreadId()));
    // Readers made earlier on this thread may have left the folder, and the link cannot be created
    // while its name is taken.
    fs::remove_all(folder);
    // The link leads to a real directory, so a check that follows links would accept it; the
    // reader must refuse it.
    fs::create_directory_symlink(Folder("elsewhere"), folder);
    try {
      CFileImageReader reader(path);
      ADD_FAILURE() << "no failure";
    } catch (const std::wstring& text) {
      EXPECT_EQ(text, L"テンポラリフォルダが作成できない!");
    }
    // Removes the link and not its target; left in place, it would make every later reader on this
    // thread fail.
    fs::remove(folder);
  }
  {
    SCOPED_TRACE("no private base");
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR"), tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    const fs::path fakeTmp = Folder("faketmp");
    fs::remove_all(fakeTmp / ("kestra-" + std::to_string(getuid())));
    // With a relative runtime directory and this link in the temporary one, neither place yields a
    // private base.
    fs::create_directory_symlink(Folder("elsewhere"), fakeTmp / ("kestra-" + std::to_string(getuid())));
    setenv("XDG_RUNTIME_DIR", "relative", 1);
    setenv("TMPDIR", fakeTmp.c_str(), 1);
    ASSERT_TRUE(platform::PrivateWorkBase().empty());
    try {
      CFileImageReader reader(path);
      ADD_FAILURE() << "no failure";
    } catch (const std::wstring& text) {
      EXPECT_EQ(text, L"テンポラリフォルダが作成できない!");
    }
    // The base must work again before the next case, or that reader would fail on its folder and
    // not on the record store.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (tmp.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", tmp.c_str(), 1);
  }
  {
    SCOPED_TRACE("the record store is not registered");
    const std::string registry = std::getenv("KESTRA_COM_REGISTRY");
    setenv("KESTRA_COM_REGISTRY", (Folder("empty") / "classes.ini").c_str(), 1);
    try {
      CFileImageReader reader(path);
      ADD_FAILURE() << "no failure";
    } catch (const std::wstring& text) {
      EXPECT_EQ(text, L"KesRecordFileCreateエラー");
    }
    setenv("KESTRA_COM_REGISTRY", registry.c_str(), 1);
  }
}

// An H.264 record file is decoded by the record store; the reader serves its pictures.
TEST_F(FileImageReaderTest, H264RecordGivesItsDecodedPictures) {
  const recordings::CVideoClip h264 = recordings::MakeH264Clip(Folder("clip"), 10, 5, kWidth, kHeight);
  const fs::path path = Folder("records") / "h264.rec";
  fs::remove(path);
  ASSERT_EQ(recordings::WriteRecording(
                path, recordings::CRecording::Of(h264, u"H264", recordings::models::kNoWavelizer, 340)),
            0);
  CFileImageReader reader(platform::Utf8ToWide(path.string()));
  ASSERT_TRUE(reader.IsValid());
  ASSERT_EQ(reader.GetFrameCount(), 10);
  platform::CImage picture;
  for (int k : {0, 4, 9}) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(reader.LoadImage(picture, k));
    ASSERT_EQ(picture.GetWidth(), kWidth);
    Bytes rows;
    for (int y = 0; y < kHeight; ++y) {
      const std::uint8_t* row = picture.GetPixelAddress(0, y);
      rows.insert(rows.end(), row, row + kWidth * 3);
    }
    EXPECT_GE(recordings::Psnr(rows.data(), h264.Picture(std::size_t(k)), rows.size()), 30.0);
    std::size_t count = 0;
    const std::uint8_t* bytes = reader.GetFrameBytes(k, count);
    ASSERT_NE(bytes, nullptr);
    ASSERT_GT(count, 2u);
    // FF D8 opens a JPEG, so even for an H.264 record the frame bytes come as a JPEG picture and
    // not as the recorded stream.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
  }
}

}  // namespace

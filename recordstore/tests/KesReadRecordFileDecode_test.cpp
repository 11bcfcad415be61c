// Decoding through the reader's COM interface: the argument rules, the JPEG buffer size, and
// older MPEG-4 recordings converted by the Mpeg4ToMjpeg module.
#include "DecodeTestSupport.h"
#include "recordstore/CKesReadRecordFile.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace decodetest;
using platform::CComPtr;
using recordfixture::Layout;

void SetZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

class DecodeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { recordtest::RegisterRecordStore(); }
  void SetUp() override {
    SetZone("JST-9");
    reader_ = recordtest::CreateReader();
    ASSERT_TRUE(reader_);
  }
  CComPtr<IKesReadRecordFileEx> reader_;
};

TEST_F(DecodeTest, ArgumentsAreCheckedBeforeAnythingIsDecoded) {
  EXPECT_EQ(Decode(reader_), kNotOpen);
  EXPECT_EQ(reader_->decodeRecordFileWithInterval(kAll, kJpeg, kPcm, kAllFrames, 10), kNotOpen);
  const auto path = recordtest::WriteContent("20240101120000_20240101120059.rec",
                                          recordfixture::RichContent(Layout::V224, "H264"));
  ASSERT_EQ(recordtest::Open(reader_, path), S_OK);
  using V = KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE;
  using A = KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE;
  struct Case {
    const char* name;
    int type;
    V video;
    A audio;
  } const cases[] = {
      {"frame_type_none", 9, kJpeg, kPcm},
      {"video_without_video_format", 0, KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE_NONE, kPcm},
      {"audio_without_audio_format", 1, kJpeg, KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE_NONE},
      {"all_without_video_format", 10, KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE_NONE, kPcm},
      {"all_without_audio_format", 10, kJpeg, KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE_NONE},
      // The video format must be JPEG even when only audio is asked for.
      {"audio_with_video_format_none", 1, KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE_NONE, kPcm},
      {"video_as_yuv420", 0, KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE_YUV420, kPcm},
      {"video_as_raw", 0, KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE_RAW, kPcm},
      {"stream_2", 2, kJpeg, kPcm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reader_->decodeRecordFile(recordtest::Type(c.type), c.video, c.audio, kAllFrames), kInvalidArgument);
    EXPECT_TRUE(Names(WorkFolder(path.filename().string())).empty());
  }
  // The reader stays open on its file.
  EXPECT_EQ(FrameNum(reader_), recordfixture::RichContent(Layout::V224).streams[0].FrameCount());
}

TEST_F(DecodeTest, JpegBufferSizeIsClampedAndSharedByEveryReader) {
  // Objects of this test's own copy of the class, whose process-wide value is readable.
  CComPtr<IKesReadRecordFileEx> first, second;
  ASSERT_EQ(platform::CreateComObject<CKesReadRecordFile>(IID_IKesReadRecordFileEx, first.ReceiveVoid()), S_OK);
  ASSERT_EQ(platform::CreateComObject<CKesReadRecordFile>(IID_IKesReadRecordFileEx, second.ReceiveVoid()), S_OK);
  struct Case {
    ULONG set;
    ULONG expected;
  } const cases[] = {
      {1000, 524'288}, {0, 524'288}, {524'287, 524'288}, {524'288, 524'288}, {2'000'000, 2'000'000},
      {16'777'216, 16'777'216}, {16'777'217, 16'777'216}, {100'000'000, 16'777'216},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((c.set % 2 ? first : second)->setBufferSizeForEncodingToJpeg(c.set), S_OK);  // no file needed
    EXPECT_EQ(CKesReadRecordFile::BufferSizeForEncodingToJpeg(), c.expected) << c.set;
  }
  EXPECT_EQ(reader_->setBufferSizeForEncodingToJpeg(1000), S_OK);
  EXPECT_EQ(first->setBufferSizeForEncodingToJpeg(2'097'152), S_OK);
}

// --- Older recordings through the converter ---------------------------------------------

constexpr int kWidth = 176, kHeight = 144, kFrames = 30, kGop = 10;
const std::string kOlderName = "20090301120000_20090301120500.MP4";

class OlderRecordingTest : public DecodeTest {
 protected:
  static void SetUpTestSuite() {
    DecodeTest::SetUpTestSuite();
    const fs::path dir = Folder("clip");
    // testsrc2 through a soft lens, as a camera sees it.
    clip_ = new recordings::CVideoClip(
        recordings::MakeMpeg4Clip(dir, kFrames, kGop, kWidth, kHeight, "gblur=sigma=2"));
    // The converter's own colour conversion.
    clip_->reference = recordfixture::DecodeMpeg4ToBgr(dir, clip_->stream);
    muLaw_ = new std::vector<Bytes>(recordings::MakeMuLawFrames(dir, kFrames, 160));
    pcm_ = new Bytes(recordfixture::DecodeMuLaw(dir, recordings::Join(*muLaw_)));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete muLaw_;
    delete pcm_;
  }
  fs::path Write(const std::string& folder, const std::string& name = kOlderName, bool sdp = true) {
    return WriteOlderRecording(Folder(folder) / name, *clip_, *muLaw_, sdp);
  }
  // The converter's JPEGs of pictures sources[k], within 35 dB.
  void ExpectConverted(const std::vector<int>& sources) { ExpectPictures(reader_, *clip_, sources, 35.0); }

  static recordings::CVideoClip* clip_;
  static std::vector<Bytes>* muLaw_;
  static Bytes* pcm_;
};

recordings::CVideoClip* OlderRecordingTest::clip_ = nullptr;
std::vector<Bytes>* OlderRecordingTest::muLaw_ = nullptr;
Bytes* OlderRecordingTest::pcm_ = nullptr;

TEST_F(OlderRecordingTest, AllFramesAndAudioInAnyZone) {
  // The file-name times follow the recorder's zone whatever the machine's zone is.
  for (const char* zone : {"JST-9", "UTC0", "EST5EDT"}) {
    SCOPED_TRACE(zone);
    SetZone(zone);
    auto reader = recordtest::CreateReader();
    ASSERT_EQ(recordtest::Open(reader, Write(std::string("older-") + zone)), S_OK);
    ASSERT_EQ(Decode(reader), S_OK);
    KES_RECORD_FILE_CODEC_TYPE codec = KES_RECORD_FILE_CODEC_TYPE_NONE;
    ASSERT_EQ(reader->getCodecType(&codec), S_OK);
    EXPECT_EQ(codec, KES_RECORD_FILE_CODEC_TYPE_MJPEG);
    reader_ = reader;
    ExpectConverted(Range(kFrames));
    const CFrame audio = FrameData(reader, 0, kAudio);
    ASSERT_EQ(audio.hr, S_OK);
    EXPECT_EQ(audio.bytes.size(), std::size_t(kFrames) * 320);  // 320 bytes per 160-byte packet
    EXPECT_TRUE(audio.bytes == *pcm_);
  }
}

// Key-frame sampling converts the intra frames only; every source frame shows the last intra
// frame at or before it and names it as the result, as on the H.264 road.
TEST_F(OlderRecordingTest, KeyFrameSamplingConvertsTheIntraFramesOnly) {
  const fs::path path = Write("older-key");
  ASSERT_EQ(recordtest::Open(reader_, path), S_OK);
  ASSERT_EQ(Decode(reader_, kVideo, kKeyFrames), S_OK);
  EXPECT_EQ(FrameNum(reader_), ULONG(kFrames / kGop));
  std::vector<int> shown;
  for (int i = 0; i < kFrames; ++i) shown.push_back(i / kGop * kGop);
  ExpectShown(reader_, *clip_, shown);
  EXPECT_EQ(FrameData(reader_, kFrames).hr, kOutOfRange);
  EXPECT_EQ(Names(WorkFolder(kOlderName)), std::vector<std::string>{"20090301120000_20090301120500.ITV"});
}

// The audio of a key-frame decode, which the converter's key-frame conversion does not write,
// comes from its conversion of all frames: asked for together with the video, or after it.
TEST_F(OlderRecordingTest, KeyFrameDecodeStillGivesTheAudio) {
  for (bool together : {true, false}) {
    SCOPED_TRACE(together ? "together" : "after the video");
    auto reader = recordtest::CreateReader();
    const std::string name = together ? "20090301150000_20090301150500.MP4" : "20090301160000_20090301160500.MP4";
    ASSERT_EQ(recordtest::Open(reader, Write("older-key-audio", name)), S_OK);
    if (!together) {
      ASSERT_EQ(Decode(reader, kVideo, kKeyFrames), S_OK);
    }
    ASSERT_EQ(Decode(reader, together ? kAll : kAudio, kKeyFrames), S_OK);
    const CFrame audio = FrameData(reader, 0, kAudio);
    ASSERT_EQ(audio.hr, S_OK);
    EXPECT_TRUE(audio.bytes == *pcm_);
    EXPECT_EQ(FrameNum(reader), ULONG(kFrames / kGop));
    const std::string stem = fs::path(name).stem().string();
    EXPECT_EQ(Names(WorkFolder(name)), (std::vector<std::string>{stem + ".ITV", stem + ".TA"}));
  }
}

TEST_F(OlderRecordingTest, WithoutTimesOrSideFileNothingIsConvertedOrLeftBehind) {
  struct Case {
    const char* name;
    std::string file;
    bool sdp;
  } const cases[] = {
      {"name_without_times", "camera1.MP4", true},
      {"start_time_only", "20090301120000.MP4", true},
      {"no_side_file", kOlderName, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = recordtest::CreateReader();
    ASSERT_EQ(recordtest::Open(reader, Write(std::string("older-") + c.name, c.file, c.sdp)), S_OK);
    EXPECT_EQ(Decode(reader), kUnexpected);
    EXPECT_TRUE(Names(WorkFolder(c.file)).empty());
    EXPECT_EQ(FrameData(reader, 0).hr, kUnexpected);  // still the MPEG-4 file
  }
}

TEST_F(OlderRecordingTest, DecodedNamesAvoidFilesAlreadyInTheWorkFolder) {
  const std::string name = "20090301130000_20090301130500.MP4";
  const fs::path path = Write("older-names", name);
  ASSERT_EQ(recordtest::Open(reader_, path), S_OK);
  const fs::path work = WorkFolder(name);
  const std::string stem = fs::path(name).stem().string();
  for (const std::string& taken : {stem + ".TV", stem + "_1.TV"}) std::ofstream(work / taken) << "x";
  ASSERT_EQ(Decode(reader_), S_OK);
  EXPECT_EQ(Names(work), (std::vector<std::string>{stem + ".TA", stem + ".TV", stem + "_1.TV", stem + "_2.TV"}));
  ExpectConverted(Range(kFrames));
  EXPECT_EQ(recordings::ReadFile(work / (stem + ".TV")), Bytes{'x'});  // left alone
}

// Decoded files belong to the recording they came from: a reused reader serves each
// recording's own frames.
TEST_F(OlderRecordingTest, AReusedReaderServesEachRecordingsOwnFrames) {
  const std::string name = "20090301140000_20090301140500.MP4";
  const fs::path first = Write("older-first", name);
  // The same name in another folder, holding the key frames only.
  recordfixture::CMpeg4Pieces pieces = recordfixture::SplitMpeg4Stream(clip_->stream);
  recordfixture::CPacketRecording keys;
  keys.firstConfig = pieces.firstConfig;
  keys.secondConfig = pieces.secondConfig;
  for (const auto& f : pieces.frames)
    if (f.kind == 1) keys.packets.push_back(recordfixture::CRecordingPacket::Video(1, f.bytes, 0));
  const fs::path second = Folder("older-second") / name;
  keys.WriteTo(second);
  fs::copy_file(first.parent_path() / "sdp.dat", second.parent_path() / "sdp.dat");

  ASSERT_EQ(recordtest::Open(reader_, first), S_OK);
  ASSERT_EQ(Decode(reader_), S_OK);
  ASSERT_EQ(FrameNum(reader_), ULONG(kFrames));
  ASSERT_EQ(reader_->closeRecordFile(), S_OK);

  ASSERT_EQ(recordtest::Open(reader_, second), S_OK);
  KES_RECORD_FILE_CODEC_TYPE codec = KES_RECORD_FILE_CODEC_TYPE_NONE;
  ASSERT_EQ(reader_->getCodecType(&codec), S_OK);
  EXPECT_EQ(codec, KES_RECORD_FILE_CODEC_TYPE_MPEG4);  // not the first one's decoded file
  EXPECT_EQ(FrameData(reader_, 0).hr, kUnexpected);
  ASSERT_EQ(Decode(reader_), S_OK);
  ExpectConverted(Range(kFrames / kGop, kGop));
  ASSERT_EQ(reader_->closeRecordFile(), S_OK);

  // Back to the first: its own decoded file again, at once.
  ASSERT_EQ(recordtest::Open(reader_, first), S_OK);
  ExpectConverted(Range(kFrames));
  const std::string stem = fs::path(name).stem().string();
  // The second recording has no audio: its audio part is done without a file.
  EXPECT_EQ(Names(WorkFolder(name)), (std::vector<std::string>{stem + ".TA", stem + ".TV", stem + "_1.TV"}));
  // Both recordings' files go with the reader.
  reader_.Reset();
  EXPECT_FALSE(fs::exists(WorkFolder(name)));
}

}  // namespace

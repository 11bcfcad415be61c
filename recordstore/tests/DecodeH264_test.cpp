// Decoding of H.264 recordings (versions 224 and 340) through the model's plug-ins: pictures
// against ffmpeg's decode, key-frame sampling, frames without a picture, pacing, cancelling,
// and what is left after failures.
#include "DecodeTestSupport.h"
#include "platform/profile.h"
#include "recordstore/CKesReadRecordFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace decodetest;
using platform::CComPtr;
namespace models = recordings::models;

constexpr int kWidth = 320, kHeight = 240, kFrames = 30, kGop = 10;

class H264DecodeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    recordtest::RegisterRecordStore();
    library_ = new recordings::CCoreLibraryFolder(Folder("kestralib") / "KestraLib", models::Modules(),
                                                  models::All());
    clip_ = new recordings::CVideoClip(recordings::MakeH264Clip(Folder("clip"), kFrames, kGop, kWidth, kHeight));
    muLaw_ = new std::vector<Bytes>(recordings::MakeMuLawFrames(Folder("clip"), kFrames, 160));
  }
  static void TearDownTestSuite() {
    delete library_;
    delete clip_;
    delete muLaw_;
  }
  void SetUp() override {
    setenv("TZ", "JST-9", 1);
    tzset();
    reader_ = recordtest::CreateReader();
    ASSERT_TRUE(reader_);
  }

  // A recording of the clip's frames (from the first one given) with G.711 audio.
  static recordings::CRecording Recording(int version, std::uint32_t model = models::kH264G711,
                                          std::size_t from = 0) {
    recordings::CRecording r = recordings::CRecording::Of(*clip_, u"H264", model, version);
    r.video.erase(r.video.begin(), r.video.begin() + std::ptrdiff_t(from));
    r.audio = *muLaw_;
    return r;
  }
  static fs::path Write(const std::string& name, const recordings::CRecording& r) {
    const fs::path path = Folder("records") / name;
    fs::remove(path);  // the writer would re-read an existing file
    EXPECT_EQ(recordings::WriteRecording(path, r), S_OK);
    return path;
  }
  // Opens and decodes; the reader then serves the decoded file.
  void OpenAndDecode(const fs::path& path, KES_RECORD_FILE_FRAME_TYPE type = kAll,
                     KES_RECORD_FILE_SAMPLING_MODE mode = kAllFrames) {
    ASSERT_EQ(recordtest::Open(reader_, path), S_OK);
    ASSERT_EQ(Decode(reader_, type, mode), S_OK);
  }

  static recordings::CCoreLibraryFolder* library_;
  static recordings::CVideoClip* clip_;
  static std::vector<Bytes>* muLaw_;
  CComPtr<IKesReadRecordFileEx> reader_;
};

recordings::CCoreLibraryFolder* H264DecodeTest::library_ = nullptr;
recordings::CVideoClip* H264DecodeTest::clip_ = nullptr;
std::vector<Bytes>* H264DecodeTest::muLaw_ = nullptr;

TEST_F(H264DecodeTest, EveryFrameBecomesAJpegOfItsPicture) {
  for (int version : {224, 340}) {
    SCOPED_TRACE(version);
    reader_ = recordtest::CreateReader();
    const std::string name = "20240101120000_20240101120059_" + std::to_string(version) + ".rec";
    OpenAndDecode(Write(name, Recording(version)));
    KES_RECORD_FILE_CODEC_TYPE codec = KES_RECORD_FILE_CODEC_TYPE_NONE;
    ASSERT_EQ(reader_->getCodecType(&codec), S_OK);
    EXPECT_EQ(codec, KES_RECORD_FILE_CODEC_TYPE_MJPEG);
    ExpectPictures(reader_, *clip_, Range(kFrames), 35.0);
    ExpectShown(reader_, *clip_, Range(kFrames));
  }
}

TEST_F(H264DecodeTest, TheDecodedFileKeepsTheBasicInformation) {
  const recordings::CRecording r = Recording(340);
  OpenAndDecode(Write("20240101120000_20240101120059.rec", r), kVideo);
  const auto text = [&](HRESULT (IKesReadRecordFile::*get)(BSTR*)) {
    platform::CBstr value;
    EXPECT_EQ((reader_.Get()->*get)(value.Receive()), S_OK);
    return std::u16string(value.View());
  };
  EXPECT_EQ(text(&IKesReadRecordFile::getType), r.info.type);
  EXPECT_EQ(text(&IKesReadRecordFile::getMaker), r.info.maker);
  EXPECT_EQ(text(&IKesReadRecordFile::getModel), r.info.model);
  EXPECT_EQ(text(&IKesReadRecordFile::getCameraName), r.info.cameraName);
  EXPECT_EQ(text(&IKesReadRecordFile::getFromTime), r.info.fromTime);
  EXPECT_EQ(text(&IKesReadRecordFile::getToTime), r.info.toTime);
  ULONG width = 0, height = 0, model = 0, options = 9;
  EXPECT_EQ(reader_->getWidth(&width), S_OK);
  EXPECT_EQ(reader_->getHeight(&height), S_OK);
  EXPECT_EQ(reader_->getModelID(&model), S_OK);
  EXPECT_EQ(reader_->getOptionInfoCount(&options), S_OK);
  EXPECT_EQ(width, ULONG(kWidth));
  EXPECT_EQ(height, ULONG(kHeight));
  EXPECT_EQ(model, models::kH264G711);
  EXPECT_EQ(options, 0u);
  EXPECT_EQ(FrameNum(reader_, kAudio), 0u);
}

// Key-frame sampling keeps the key frames only; every frame shows the last key frame at or
// before it and names it as the result.
TEST_F(H264DecodeTest, KeyFrameSamplingServesTheLastKeyFrame) {
  OpenAndDecode(Write("20240101120000_20240101120059.rec", Recording(224)), kVideo, kKeyFrames);
  EXPECT_EQ(FrameNum(reader_), ULONG(kFrames / kGop));
  std::vector<int> shown;
  for (int i = 0; i < kFrames; ++i) shown.push_back(i / kGop * kGop);
  ExpectShown(reader_, *clip_, shown);
  EXPECT_EQ(FrameData(reader_, kFrames).hr, kOutOfRange);
  EXPECT_EQ(Names(WorkFolder("20240101120000_20240101120059.rec")),
            (std::vector<std::string>{"20240101120000_20240101120059.ITV"}));
}

// A recording that starts inside a group: its P frames before the first IDR give no picture.
// Every frame still maps to the picture it gave, or to the last one before it (the first one
// for the frames before any picture), so no later frame is shifted.
TEST_F(H264DecodeTest, FramesWithoutAPictureDoNotShiftTheLaterOnes) {
  constexpr int kSkipped = 4, kLeading = kGop - kSkipped;  // the recording starts at frame 4
  for (auto mode : {kAllFrames, kKeyFrames}) {
    SCOPED_TRACE(mode);
    reader_ = recordtest::CreateReader();
    OpenAndDecode(Write("20240101120000_20240101120059_" + std::to_string(mode) + ".rec",
                        Recording(340, models::kH264G711, kSkipped)),
                  kVideo, mode);
    const int pictures = mode == kAllFrames ? kFrames - kGop : (kFrames - kGop) / kGop;
    EXPECT_EQ(FrameNum(reader_), ULONG(pictures));
    std::vector<int> shown;
    for (int i = 0; i < kFrames - kSkipped; ++i) {
      const int from = std::max(i, kLeading);
      shown.push_back(mode == kAllFrames ? from : (from - kLeading) / kGop * kGop + kLeading);
    }
    ExpectShown(reader_, *clip_, shown, kSkipped);
  }
}

TEST_F(H264DecodeTest, AnIntervalPacesTheDecodeWithoutChangingIt) {
  const fs::path path = Write("20240101120000_20240101120059.rec", Recording(340));
  OpenAndDecode(path, kVideo);
  auto paced = recordtest::CreateReader();
  ASSERT_EQ(recordtest::Open(paced, path), S_OK);
  constexpr ULONG kInterval = 20;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(paced->decodeRecordFileWithInterval(kVideo, kJpeg, kPcm, kAllFrames, kInterval), S_OK);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(kInterval * kFrames));
  ASSERT_EQ(FrameNum(paced), FrameNum(reader_));
  for (ULONG i = 0; i < kFrames; ++i) {
    const CFrame a = FrameData(reader_, i), b = FrameData(paced, i);
    EXPECT_TRUE(a.bytes == b.bytes && a.result == b.result) << i;
  }
}

// --- Audio ---------------------------------------------------------------------------------

TEST_F(H264DecodeTest, G711AudioIsExpandedWithTheStandardTable) {
  const std::string name = "20240101120000_20240101120059.rec";
  OpenAndDecode(Write(name, Recording(224)));
  const Bytes expected = recordfixture::DecodeMuLaw(Folder("clip"), recordings::Join(*muLaw_));
  ASSERT_EQ(expected.size(), std::size_t(kFrames) * 320);  // 320 bytes per 160-byte frame
  EXPECT_TRUE(recordings::ReadFile(WorkFolder(name) / "20240101120000_20240101120059.TA") == expected);
  const CFrame audio = FrameData(reader_, 7, kAudio);  // the whole file, whatever the index
  ASSERT_EQ(audio.hr, S_OK);
  EXPECT_TRUE(audio.bytes == expected);
}

TEST_F(H264DecodeTest, AacAudioMatchesFfmpegsDecodeWithinOneStep) {
  // The model's wavelizer gives 44.1 kHz stereo.
  const fs::path folder = Folder("aac");
  const std::vector<Bytes> frames = recordings::MakeAdtsFrames(folder, 40, 44100, 2);
  const Bytes expected = recordings::DecodeAdts(folder, frames);
  recordings::CRecording r = Recording(340, models::kH264Aac);
  r.audio = frames;
  const std::string name = "20240101120000_20240101120059.rec";
  ASSERT_EQ(recordtest::Open(reader_, Write(name, r)), S_OK);
  ASSERT_EQ(Decode(reader_, kAudio), S_OK);
  const Bytes pcm = recordings::ReadFile(WorkFolder(name) / "20240101120000_20240101120059.TA");
  ASSERT_EQ(pcm.size(), expected.size());
  int worst = 0;
  for (std::size_t k = 0; k + 1 < pcm.size(); k += 2) {
    const int a = std::int16_t(pcm[k] | pcm[k + 1] << 8), b = std::int16_t(expected[k] | expected[k + 1] << 8);
    worst = std::max(worst, std::abs(a - b));
  }
  EXPECT_LE(worst, 1);
  // Audio alone leaves the video as it was: the reader stays on the H.264 file.
  EXPECT_EQ(FrameData(reader_, 0).hr, kUnexpected);
}

// --- Cancelling ------------------------------------------------------------------------------

TEST_F(H264DecodeTest, CancelStopsALongDecodeWhoseOutputIsDecodedAgainLater) {
  constexpr int kLong = 1500;
  const fs::path dir = Folder("long");
  recordings::CVideoClip clip = recordings::MakeH264Clip(dir, kLong, 50, 160, 120, false);
  recordings::CRecording r = recordings::CRecording::Of(clip, u"H264", models::kH264G711, 340);
  r.audio = recordings::MakeMuLawFrames(dir, kLong, 160);
  const std::string name = "20240101120000_20240101120059.rec";
  const fs::path path = Write(name, r);
  const fs::path pcm = WorkFolder(name) / "20240101120000_20240101120059.TA";
  ASSERT_EQ(recordtest::Open(reader_, path), S_OK);

  std::chrono::steady_clock::time_point cancelled;
  // Cancelled once the decoded video (at its temporary name; the audio comes after it) holds
  // a few pictures, or after a minute: however slowly a loaded machine starts the decode.
  const fs::path folder = WorkFolder(name);  // of this thread's reader
  std::thread canceller([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool written = false; !written && std::chrono::steady_clock::now() < limit;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec))
        written = written || (entry.is_regular_file(ec) && entry.file_size(ec) > 20'000 &&
                              entry.file_size(ec) != std::uintmax_t(-1));
    }
    cancelled = std::chrono::steady_clock::now();
    EXPECT_EQ(reader_->CancelDecode(), S_OK);  // no lock: the decode holds it
  });
  // Paced at 10 ms a frame, so that the decode still runs when the cancel comes however fast
  // the machine decodes, and the whole decode (15 s) is far beyond the bound below.
  const HRESULT hr = reader_->decodeRecordFileWithInterval(kAll, kJpeg, kPcm, kAllFrames, 10);
  const auto returned = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_EQ(hr, S_OK);
  EXPECT_LT(returned - cancelled, std::chrono::seconds(2));
  // The reader serves the shorter decoded file.
  const ULONG partial = FrameNum(reader_);
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, ULONG(kLong));
  EXPECT_EQ(FrameData(reader_, 0).hr, S_OK);

  // It is not taken as complete: opened again, the recording answers as not decoded...
  ASSERT_EQ(reader_->closeRecordFile(), S_OK);
  ASSERT_EQ(recordtest::Open(reader_, path), S_OK);
  KES_RECORD_FILE_CODEC_TYPE codec = KES_RECORD_FILE_CODEC_TYPE_NONE;
  ASSERT_EQ(reader_->getCodecType(&codec), S_OK);
  EXPECT_EQ(codec, KES_RECORD_FILE_CODEC_TYPE_H264);
  // ...and the next decode does all of it, audio too.
  ASSERT_EQ(Decode(reader_), S_OK);
  EXPECT_EQ(FrameNum(reader_), ULONG(kLong));
  EXPECT_EQ(fs::file_size(pcm), std::uintmax_t(kLong) * 320);

  // A decode called again right after a cancelled one starts again too.
  reader_ = recordtest::CreateReader();
  ASSERT_EQ(recordtest::Open(reader_, path), S_OK);
  ASSERT_EQ(reader_->CancelDecode(), S_OK);  // cancelled before the first frame
  ASSERT_EQ(Decode(reader_), S_OK);
  EXPECT_EQ(FrameNum(reader_), 0u);
  ASSERT_EQ(Decode(reader_), S_OK);
  EXPECT_EQ(FrameNum(reader_), ULONG(kLong));
  EXPECT_EQ(FrameData(reader_, kLong - 1).result, ULONG(kLong - 1));
}

// --- Frame times -------------------------------------------------------------------------------

// Stored times 12:00:00.000 on, in irregular steps, so that the time of a wrong frame shows.
std::vector<std::u16string> StoredTimes(std::size_t count) {
  std::vector<std::u16string> times;
  for (std::size_t k = 0; k < count; ++k) {
    const unsigned ms = unsigned(k * 37 + (k % 3) * 5);
    char text[32];
    std::snprintf(text, sizeof text, "20240101120%03u%03u", ms / 1000, ms % 1000);
    times.push_back(std::u16string(text, text + 17));
  }
  return times;
}

struct CTimeCase {
  int version;
  KES_RECORD_FILE_SAMPLING_MODE mode;
  std::size_t from;  // 4: the recording starts inside a group, its first frames give no picture
};
const CTimeCase kTimeCases[] = {{224, kAllFrames, 0}, {340, kKeyFrames, 0}, {340, kAllFrames, 4}, {224, kKeyFrames, 4}};

// After a decode every frame answers the stored time of the source frame whose picture it
// shows, whatever frames the decode dropped.
TEST_F(H264DecodeTest, StoredFrameTimesSurviveTheDecode) {
  for (const CTimeCase& c : kTimeCases) {
    SCOPED_TRACE(testing::Message() << c.version << " mode " << c.mode << " from " << c.from);
    recordings::CRecording r = Recording(c.version, models::kH264G711, c.from);
    r.videoTimes = StoredTimes(r.video.size());
    reader_ = recordtest::CreateReader();
    const std::string name = "20240101120000_20240101120059_times_" + std::to_string(c.version) + "_" +
                             std::to_string(c.mode) + "_" + std::to_string(c.from) + ".rec";
    OpenAndDecode(Write(name, r), kVideo, c.mode);
    for (ULONG i = 0; i < r.video.size(); ++i) {
      const CFrame frame = FrameData(reader_, i);
      ASSERT_EQ(frame.hr, S_OK) << i;
      ASSERT_LT(frame.result, r.video.size());
      EXPECT_EQ(platform::WideToUtf16(frame.time), r.videoTimes[frame.result]) << i;
    }
  }
}

// Without stored times the file-name stretch is spread over the source's frames: after a
// decode each frame answers what the source answers for the frame whose picture it shows,
// inside the stretch.
TEST_F(H264DecodeTest, SpreadTimesAfterADecodeFollowTheSourceFrames) {
  for (const CTimeCase& c : kTimeCases) {
    SCOPED_TRACE(testing::Message() << c.version << " mode " << c.mode << " from " << c.from);
    const recordings::CRecording r = Recording(c.version, models::kH264G711, c.from);
    reader_ = recordtest::CreateReader();
    const std::string name = "20240101120000_20240101120059_spread_" + std::to_string(c.version) + "_" +
                             std::to_string(c.mode) + "_" + std::to_string(c.from) + ".rec";
    const fs::path path = Write(name, r);
    OpenAndDecode(path, kVideo, c.mode);
    const auto count = std::uint32_t(r.video.size());
    for (ULONG i = 0; i < count; ++i) {
      const CFrame frame = FrameData(reader_, i);
      ASSERT_EQ(frame.hr, S_OK) << i;
      EXPECT_GE(frame.time, L"20240101120000000") << i;
      EXPECT_LE(frame.time, L"20240101120059000") << i;
      EXPECT_EQ(frame.time, CKesReadRecordFile::SpreadTimeText(platform::Utf8ToWide(path.string()), count,
                                                               frame.result))
          << i;
    }
  }
}

// Audio whose wavelizer gives no PCM is done once, without a file: a second decode returns at
// once, and the audio answers as that of a recording without audio.
TEST_F(H264DecodeTest, AudioThatGivesNoPcmIsDecodedOnce) {
  KestraTest::CProbe& probe = models::NoPcmProbe();
  probe.initialized = 0;
  probe.calls = 0;
  recordings::CRecording r;
  r.codec = 3;
  r.info.modelId = models::kNoPcm;
  r.options = {recordfixture::ConfigBlock({{u"Format", u"TEST"}, {u"Transport", u"RTP"}})};
  for (int i = 0; i < 6; ++i) r.video.push_back(Bytes(64 + i, std::uint8_t(i == 0 ? 1 : 2)));
  r.audio.assign(5, Bytes(100, 0x80));
  const std::string name = "20240101120000_20240101120059_nopcm.rec";
  OpenAndDecode(Write(name, r), kAll);
  EXPECT_EQ(probe.initialized.load(), 1);
  EXPECT_EQ(probe.calls.load(), 5);
  ASSERT_EQ(Decode(reader_), S_OK);
  EXPECT_EQ(probe.initialized.load(), 1);  // no decoder set made again
  EXPECT_EQ(probe.calls.load(), 5);
  EXPECT_EQ(FrameNum(reader_), 6u);
  const std::string stem = fs::path(name).stem().string();
  EXPECT_EQ(Names(WorkFolder(name)), std::vector<std::string>{stem + ".TV"});

  recordings::CRecording silent = r;
  silent.audio.clear();
  auto other = recordtest::CreateReader();
  ASSERT_EQ(recordtest::Open(other, Write("20240101120000_20240101120059_silent.rec", silent)), S_OK);
  ASSERT_EQ(Decode(other), S_OK);
  EXPECT_EQ(FrameData(reader_, 0, kAudio).hr, FrameData(other, 0, kAudio).hr);
  EXPECT_EQ(FrameNum(reader_, kAudio), FrameNum(other, kAudio));
}

// --- Failures ---------------------------------------------------------------------------------

// A picture whose JPEG does not fit the buffer fails the decode and leaves nothing that a
// later open could take for the decoded file.
TEST_F(H264DecodeTest, AFailedDecodeLeavesNoDecodedFile) {
  const fs::path dir = Folder("noise");
  // Noise compresses badly: each 720p JPEG needs more than a megabyte.
  recordings::CVideoClip noise = recordings::MakeH264Clip(
      dir, 2, 2, 1280, 720, false, "-vf geq=lum='random(1)*255':cb=128:cr=128 -qp 10");
  const std::string name = "20240101120000_20240101120059.rec";
  const fs::path path = Write(name, recordings::CRecording::Of(noise, u"H264", models::kH264G711, 340));
  ASSERT_EQ(recordtest::Open(reader_, path), S_OK);
  ASSERT_EQ(reader_->setBufferSizeForEncodingToJpeg(1000), S_OK);  // 524,288 bytes
  EXPECT_EQ(Decode(reader_, kVideo), kUnexpected);
  EXPECT_TRUE(Names(WorkFolder(name)).empty());
  EXPECT_EQ(FrameData(reader_, 0).hr, kUnexpected);  // still the H.264 file
  ASSERT_EQ(reader_->closeRecordFile(), S_OK);
  ASSERT_EQ(recordtest::Open(reader_, path), S_OK);
  KES_RECORD_FILE_CODEC_TYPE codec = KES_RECORD_FILE_CODEC_TYPE_NONE;
  ASSERT_EQ(reader_->getCodecType(&codec), S_OK);
  EXPECT_EQ(codec, KES_RECORD_FILE_CODEC_TYPE_H264);

  ASSERT_EQ(reader_->setBufferSizeForEncodingToJpeg(100'000'000), S_OK);  // 16 MiB
  EXPECT_EQ(Decode(reader_, kVideo), S_OK);
  EXPECT_EQ(FrameNum(reader_), 2u);
  EXPECT_EQ(reader_->setBufferSizeForEncodingToJpeg(2'097'152), S_OK);
}

// Readers made on one thread share the work folders. One of them released on another thread
// (as the player's workers do) leaves them to the reader that still decodes; the last one
// removes them.
TEST_F(H264DecodeTest, AReaderReleasedElsewhereLeavesTheSharedWorkFoldersInUse) {
  const std::string name = "20240101120000_20240101120059_shared.rec";
  const fs::path path = Write(name, Recording(340));
  CComPtr<IKesReadRecordFileEx> other = recordtest::CreateReader();
  ASSERT_TRUE(other);
  ASSERT_EQ(recordtest::Open(other, path), S_OK);
  ASSERT_EQ(recordtest::Open(reader_, path), S_OK);
  std::thread([&] { other.Reset(); }).join();
  ASSERT_TRUE(fs::is_directory(WorkFolder(name)));
  EXPECT_EQ(Decode(reader_, kVideo), S_OK);
  EXPECT_EQ(FrameNum(reader_), std::uint32_t(kFrames));
  reader_.Reset();
  EXPECT_FALSE(fs::exists(WorkFolder(name)));
}

// Links planted at the names of the decode's work files (to a file of value and to nowhere)
// are neither followed nor replaced, and the decode still succeeds.
TEST_F(H264DecodeTest, LinksAtTheWorkFileNamesAreNotFollowed) {
  const std::string name = "20240101120000_20240101120059_links.rec";
  const fs::path path = Write(name, Recording(340));
  ASSERT_EQ(recordtest::Open(reader_, path), S_OK);
  const fs::path work = WorkFolder(name);
  fs::create_directories(work);
  const fs::path victim = Folder("links") / "victim";
  std::ofstream(victim, std::ios::binary) << "precious";
  const fs::path nowhere = Folder("links") / "nowhere";
  const std::string stem = fs::path(name).stem().string();
  fs::create_symlink(victim, work / (stem + ".TV.part"));
  fs::create_symlink(nowhere, work / (stem + ".TA.part"));

  ASSERT_EQ(Decode(reader_), S_OK);
  ExpectPictures(reader_, *clip_, Range(kFrames), 35.0);
  EXPECT_EQ(fs::file_size(work / (stem + ".TA")), std::uintmax_t(kFrames) * 320);  // 16-bit PCM
  std::ifstream in(victim, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
  EXPECT_EQ(fs::read_symlink(work / (stem + ".TV.part")), victim);
  EXPECT_EQ(fs::read_symlink(work / (stem + ".TA.part")), nowhere);
  EXPECT_EQ(Names(work), (std::vector<std::string>{stem + ".TA", stem + ".TA.part", stem + ".TV",
                                                   stem + ".TV.part"}));
}

// The video is served when the audio part fails after it, and the audio's failure is
// returned as it was.
TEST_F(H264DecodeTest, AudioFailingAfterTheVideoStillSwitchesToTheDecodedVideo) {
  recordings::CRecording oversized = Recording(340);
  oversized.audio[5] = Bytes(10'241, 0xFF);  // over 10,240 bytes
  struct Case {
    const char* name;
    recordings::CRecording recording;
  } const cases[] = {
      {"oversized_audio_frame", oversized},
      {"model_without_wavelizer", Recording(224, models::kNoWavelizer)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader_ = recordtest::CreateReader();
    const std::string name = std::string("20240101120000_20240101120059_") + c.name + ".rec";
    ASSERT_EQ(recordtest::Open(reader_, Write(name, c.recording)), S_OK);
    EXPECT_EQ(Decode(reader_), kUnexpected);
    ExpectPictures(reader_, *clip_, Range(kFrames), 35.0);
    EXPECT_EQ(Names(WorkFolder(name)),
              std::vector<std::string>{fs::path(name).stem().string() + ".TV"});
  }
}

TEST_F(H264DecodeTest, DecodersThatCannotBeSetUp) {
  recordings::CRecording noConfig = Recording(340);
  noConfig.options = {{'O', 'P', 'T', '1'}};
  recordings::CRecording noModel = Recording(340);
  noModel.info.modelId = 0;
  recordings::CRecording unknownModel = Recording(340, 0x7D0E00FF);
  recordings::CRecording wrongFormat = Recording(340);
  wrongFormat.options[1] = recordfixture::ConfigBlock({{u"Format", u"MPEG4"}, {u"Transport", u"RTP"}});
  struct Case {
    const char* name;
    recordings::CRecording recording;
  } const cases[] = {
      {"no_configuration_block", noConfig},
      {"no_model_id", noModel},
      {"unknown_model_id", unknownModel},
      {"format_the_model_refuses", wrongFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader_ = recordtest::CreateReader();
    const std::string name = std::string("20240101120000_20240101120059_") + c.name + ".rec";
    ASSERT_EQ(recordtest::Open(reader_, Write(name, c.recording)), S_OK);
    EXPECT_EQ(Decode(reader_), kUnexpected);
    EXPECT_TRUE(Names(WorkFolder(name)).empty());
    EXPECT_EQ(FrameData(reader_, 0).hr, kUnexpected);
  }
}

TEST_F(H264DecodeTest, MissingServersFailTheDecode) {
  const std::string name = "20240101120000_20240101120059.rec";
  const fs::path path = Write(name, Recording(340));
  const auto registry = platform::ComClassRegistryPath();
  // Without the writer class: the writer's failure code.
  ASSERT_TRUE(platform::WritePrivateProfileString(L"{28FD7AA6-AFD5-43BA-8899-CA4AD9C05236}", std::nullopt,
                                                  std::nullopt, registry));
  ASSERT_EQ(recordtest::Open(reader_, path), S_OK);
  EXPECT_EQ(Decode(reader_, kVideo), kWriterFailure);
  EXPECT_TRUE(Names(WorkFolder(name)).empty());
  // Without the model information server.
  recordtest::RegisterRecordStore();
  ASSERT_TRUE(platform::WritePrivateProfileString(L"{083AE421-1F26-49C4-A13F-7B91D4F05E30}", std::nullopt,
                                                  std::nullopt, registry));
  EXPECT_EQ(Decode(reader_, kVideo), kUnexpected);
  EXPECT_TRUE(Names(WorkFolder(name)).empty());
  EXPECT_EQ(platform::ComRegisterModule(library_->Path() / "ModelCatalog.so"), S_OK);
}

// --- Decoding again, reusing the reader -----------------------------------------------------

TEST_F(H264DecodeTest, DecodingAgainChangesNothingAndAReusedReaderServesEachRecording) {
  const fs::path first = Write("20240101120000_20240101120059_a.rec", Recording(340));
  const fs::path second = Write("20240101120000_20240101120059_b.rec",
                                Recording(224, models::kH264G711, kGop));  // frames 10 to 29
  OpenAndDecode(first);
  const CFrame before = FrameData(reader_, 3);
  ASSERT_EQ(Decode(reader_), S_OK);
  ASSERT_EQ(Decode(reader_, kVideo, kKeyFrames), S_OK);  // the names and outputs stay
  EXPECT_EQ(FrameNum(reader_), ULONG(kFrames));
  EXPECT_TRUE(FrameData(reader_, 3).bytes == before.bytes);
  ASSERT_EQ(reader_->closeRecordFile(), S_OK);

  ASSERT_EQ(recordtest::Open(reader_, second), S_OK);
  EXPECT_EQ(FrameData(reader_, 0).hr, kUnexpected);  // not the first one's frames
  ASSERT_EQ(Decode(reader_, kVideo), S_OK);
  ExpectShown(reader_, *clip_, Range(kFrames - kGop), kGop);
  ASSERT_EQ(reader_->closeRecordFile(), S_OK);

  ASSERT_EQ(recordtest::Open(reader_, first), S_OK);
  ExpectShown(reader_, *clip_, Range(kFrames));
}

// --- The plain and the Ex route of the visualizer ----------------------------------------------

TEST_F(H264DecodeTest, PlainAndExVisualizersGiveTheSameFile) {
  // The test visualizers make a picture n pixels wide of a frame of n bytes; a first byte of 1
  // marks a key frame.
  std::vector<Bytes> frames;
  for (int i = 0; i < 24; ++i) {
    Bytes frame(64 + i);
    for (std::size_t k = 0; k < frame.size(); ++k) frame[k] = std::uint8_t(i * 7 + k * 3);
    frame[0] = i % 6 == 0 ? 1 : 2;
    frames.push_back(frame);
  }
  std::vector<std::vector<Bytes>> outputs;
  for (auto model : {models::kTestPlain, models::kTestEx}) {
    for (auto mode : {kAllFrames, kKeyFrames}) {
      recordings::CRecording r;
      r.codec = 3;
      r.info.modelId = model;
      r.options = {recordfixture::ConfigBlock({{u"Format", u"TEST"}, {u"Transport", u"RTP"}})};
      r.video = frames;
      const std::string name = "20240101120000_20240101120059_" + std::to_string(model) + "_" +
                               std::to_string(mode) + ".rec";
      reader_ = recordtest::CreateReader();
      OpenAndDecode(Write(name, r), kVideo, mode);
      std::vector<Bytes> jpegs;
      for (ULONG i = 0; i < frames.size(); ++i) {
        const CFrame frame = FrameData(reader_, i);
        ASSERT_EQ(frame.hr, S_OK);
        EXPECT_EQ(frame.result, mode == kAllFrames ? i : i / 6 * 6);
        jpegs.push_back(frame.bytes);
      }
      EXPECT_EQ(FrameNum(reader_), mode == kAllFrames ? 24u : 4u);
      outputs.push_back(jpegs);
    }
  }
  EXPECT_EQ(outputs[0], outputs[2]);
  EXPECT_EQ(outputs[1], outputs[3]);
}

}  // namespace

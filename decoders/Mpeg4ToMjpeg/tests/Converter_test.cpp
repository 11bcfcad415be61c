// The converter module end to end: recordings made from ffmpeg's MPEG-4 and mu-law data,
// converted through the module's exports, read back and compared with ffmpeg's decode.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "Mpeg4ToMjpeg/IConvert_MPEG4ToMJPEG.h"
#include "Mpeg4ToMjpeg/RecordNameTimes.h"
#include "platform/text.h"
#include "support/MotionJpegCheck.h"
#include "support/PacketRecording.h"

namespace {

namespace fs = std::filesystem;
using mjpegcheck::Bytes;
using recordfile::CMpeg4Pieces;
using recordfile::CPacketRecording;
using recordfile::CRecordingPacket;

constexpr int kWidth = 176, kHeight = 144, kFrames = 30, kGop = 10;
constexpr std::size_t kAudioPacket = 160;
const std::string kRecordName = "20090301120000_20090301120500.MP4";

struct CModule {
  PFN_CreateConvert_MPEG4ToMJPEG create = nullptr;
  PFN_DeleteConvert_MPEG4ToMJPEG destroy = nullptr;
  std::string error;

  CModule() {
    const std::string path = std::string(KESTRA_OUT_DIR) + "/KestraLib/Mpeg4ToMjpeg.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept loaded
    if (!handle) {
      error = dlerror();
      return;
    }
    create = reinterpret_cast<PFN_CreateConvert_MPEG4ToMJPEG>(dlsym(handle, kCreateConvertExportName));
    destroy = reinterpret_cast<PFN_DeleteConvert_MPEG4ToMJPEG>(dlsym(handle, kDeleteConvertExportName));
  }
};

const CModule& Module() {
  static const CModule module;
  return module;
}

struct CConverterDeleter {
  void operator()(IConvert_MPEG4ToMJPEG* c) const { Module().destroy(c); }
};
using ConverterPtr = std::unique_ptr<IConvert_MPEG4ToMJPEG, CConverterDeleter>;

// The ffmpeg data every test starts from, made once.
struct CClip {
  Bytes stream;      // 30 frames, 3 I and 27 P
  CMpeg4Pieces pieces;
  Bytes reference;   // ffmpeg's decode, BGR24
  Bytes muLaw;       // 30 packets of 160 bytes
  Bytes pcm;         // ffmpeg's expansion of it
};

class ConverterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(Module().create && Module().destroy) << Module().error;
    const std::string dir = std::getenv("XDG_RUNTIME_DIR");
    clip_ = new CClip;
    clip_->stream = recordfile::MakeMpeg4Stream(dir, kFrames, kGop, kWidth, kHeight);
    clip_->pieces = recordfile::SplitMpeg4Stream(clip_->stream);
    clip_->reference = recordfile::DecodeMpeg4ToBgr(dir, clip_->stream);
    clip_->muLaw = recordfile::MakeMuLaw(dir, kFrames * kAudioPacket);
    clip_->pcm = recordfile::DecodeMuLaw(dir, clip_->muLaw);
  }
  static void TearDownTestSuite() {
    delete clip_;
    clip_ = nullptr;
  }

  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) if (c == '/') c = '_';
    dir_ = fs::path(std::getenv("XDG_RUNTIME_DIR")) / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(clip_->pieces.frames.size(), static_cast<std::size_t>(kFrames));
    converter_.reset(Module().create());
    ASSERT_TRUE(converter_);
  }

  // The clip's frames, each followed by one 160-byte mu-law packet; frames that start a
  // group carry both configurations.
  static CPacketRecording Recording(std::uint8_t intraSelector = 0, bool audio = true) {
    CPacketRecording r;
    r.firstConfig = clip_->pieces.firstConfig;
    r.secondConfig = clip_->pieces.secondConfig;
    for (std::size_t i = 0; i < clip_->pieces.frames.size(); ++i) {
      const auto& f = clip_->pieces.frames[i];
      r.packets.push_back(CRecordingPacket::Video(f.kind, f.bytes, f.kind == 1 ? intraSelector : 1));
      if (audio) {
        const auto from = clip_->muLaw.begin() + static_cast<std::ptrdiff_t>(i * kAudioPacket);
        r.packets.push_back(CRecordingPacket::Audio(Bytes(from, from + kAudioPacket)));
      }
    }
    return r;
  }

  static std::string ConfigHex() {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : clip_->pieces.firstConfig) {
      s += hex[b >> 4];
      s += hex[b & 15];
    }
    return s;
  }

  static std::string Sdp(const std::string& audio = "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n",
                         bool withConfig = true) {
    std::string text = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=Media Presentation\r\nt=0 0\r\n"
                       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=fmtp:96 profile-level-id=1";
    if (withConfig) text += ";config=" + ConfigHex();
    return text + "\r\n" + audio;
  }

  std::string Put(const std::string& name, const std::string& text) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }
  std::string Put(const CPacketRecording& r, const std::string& name = kRecordName) const {
    const std::string path = (dir_ / name).string();
    r.WriteTo(path);
    return path;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  struct CRun {
    int result = -1;
    mjpegcheck::CMotionJpeg video;
    bool audioExists = false;
    Bytes audio;
  };
  // Converts a recording with the times its name gives, as the record store does.
  CRun Convert(bool allFrames, const std::string& record, const std::string& sdp,
               std::optional<std::int64_t> startOverride = std::nullopt) {
    const auto stretch = Mpeg4ToMjpeg::RecordStretchFromPath(platform::Utf8ToWide(record));
    std::int64_t start = stretch ? stretch->start : 0, end = stretch ? stretch->end : 0;
    if (startOverride) start = *startOverride;
    const std::string video = Path("out.TV"), audio = Path("out.TA");
    CRun run;
    run.result = allFrames ? converter_->ConvertVideoAndAudio(&start, &end, sdp.c_str(), record.c_str(),
                                                              video.c_str(), audio.c_str())
                           : converter_->ConvertVideo(&start, &end, sdp.c_str(), record.c_str(),
                                                      video.c_str(), audio.c_str(), 0.0);
    if (fs::exists(video)) run.video = mjpegcheck::ParseMotionJpeg(mjpegcheck::ReadFile(video));
    run.audioExists = fs::exists(audio);
    if (run.audioExists) run.audio = mjpegcheck::ReadFile(audio);
    return run;
  }

  // Every frame decodes at the clip's size with its luma within 35 dB of ffmpeg's picture
  // `sources[i]` (decoded with the same colour conversion). testsrc2's sharp colour edges
  // lose more of their chroma to JPEG's 4:2:0 sampling at libjpeg's default quality, so
  // the full colour gets a looser bound that still catches swapped or shifted planes.
  static void ExpectPictures(const mjpegcheck::CMotionJpeg& m, const std::vector<int>& sources) {
    ASSERT_TRUE(m.wellFormed) << m.problem;
    ASSERT_EQ(m.frames.size(), sources.size());
    const std::size_t pictureBytes = static_cast<std::size_t>(kWidth) * kHeight * 3;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      mjpegcheck::CPicture picture;
      ASSERT_TRUE(mjpegcheck::DecodeJpeg(m.frames[i], picture)) << i;
      ASSERT_EQ(picture.width, kWidth);
      ASSERT_EQ(picture.height, kHeight);
      const std::uint8_t* reference = clip_->reference.data() + sources[i] * pictureBytes;
      EXPECT_GE(mjpegcheck::LumaPsnr(picture.bgr.data(), reference, pictureBytes / 3), 35.0) << "frame " << i;
      EXPECT_GE(mjpegcheck::Psnr(picture.bgr.data(), reference, pictureBytes), 25.0) << "frame " << i;
    }
  }

  static std::vector<int> Range(int n, int step = 1) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i * step);
    return v;
  }

  static CClip* clip_;
  fs::path dir_;
  ConverterPtr converter_;
};

CClip* ConverterTest::clip_ = nullptr;

TEST_F(ConverterTest, AllFramesAndTheirAudio) {
  const auto run = Convert(true, Put(Recording()), Put("sdp.dat", Sdp()));
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.video.count, 30u);
  ExpectPictures(run.video, Range(kFrames));
  ASSERT_TRUE(run.audioExists);
  EXPECT_EQ(run.audio.size(), kFrames * kAudioPacket * 2);  // 320 bytes per 160-byte packet
  EXPECT_TRUE(run.audio == clip_->pcm) << "PCM differs from ffmpeg's mu-law expansion";
}

TEST_F(ConverterTest, IntraFramesOnlyAndNoAudio) {
  const auto run = Convert(false, Put(Recording()), Put("sdp.dat", Sdp()));
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.video.count, 3u);
  ExpectPictures(run.video, Range(3, kGop));
  EXPECT_FALSE(run.audioExists);
}

}  // namespace

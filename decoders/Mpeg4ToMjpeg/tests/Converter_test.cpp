// The converter module end to end: recordings made from ffmpeg's MPEG-4 and mu-law data,
// converted through the module's exports, read back and compared with ffmpeg's decode.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "testzone/ScopedZone.h"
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
#include "recordstore/RecordFileParser.h"
#include "support/MotionJpegCheck.h"
#include "recordfixture/PacketView.h"

namespace {

namespace fs = std::filesystem;
using mjpegcheck::Bytes;
using recordfixture::CMpeg4Pieces;
using recordfixture::CPacketRecording;
using recordfixture::CRecordingPacket;

// With a group of 10, the intra frames are 0, 10 and 20, which is why intra-only conversions below
// expect 3 pictures and Range(3, kGop). Changing any of these values also changes the literal
// counts 30, 3 and 60 in the tests.
constexpr int kWidth = 176, kHeight = 144, kFrames = 30, kGop = 10;
// A mu-law byte expands to one 16-bit sample, so a packet of 160 bytes yields 320 bytes of PCM.
// The literal 320s in the audio checks stand for this.
constexpr std::size_t kAudioPacket = 160;
// The two times in the name are the recording's stretch, 12:00:00 to 12:05:00, so 300 seconds.
// Tests derive their start from it and step just outside with start - 1 and start + 301.
const std::string kRecordName = "20090301120000_20090301120500.MP4";
// The clip is testsrc2 through a soft lens, as a camera sees it:
//   ffmpeg -f lavfi -i 'testsrc2=size=176x144:rate=10,gblur=sigma=2' -frames:v 30
//          -c:v mpeg4 -q:v 3 -bf 0 -g 10 -f m4v clip.m4v
// The bare test card's one-pixel edges between saturated colours are not what a camera
// delivers, and JPEG's 4:2:0 chroma at the default quality loses them (to about 27 dB).
const std::string kCameraLike = "gblur=sigma=2";

// Finds the converter through its exported functions instead of linking to it. When the library
// cannot be loaded both pointers stay null and error holds the loader's text, which SetUpTestSuite
// prints when its check fails.
struct CModule {
  PFN_CreateConvert_MPEG4ToMJPEG create = nullptr;
  PFN_DeleteConvert_MPEG4ToMJPEG destroy = nullptr;
  std::string error;

  CModule() {
    const std::string path = std::string(KESTRA_OUT_DIR) + "/KestraLib/Mpeg4ToMjpeg.so";
    // RTLD_NOW resolves every symbol here, so an unresolved one shows as a load error and not as a
    // crash in the middle of a test. RTLD_LOCAL keeps the module's symbols out of the lookup of
    // libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept loaded
    if (!handle) {
      error = dlerror();
      return;
    }
    create = reinterpret_cast<PFN_CreateConvert_MPEG4ToMJPEG>(dlsym(handle, kCreateConvertExportName));
    destroy = reinterpret_cast<PFN_DeleteConvert_MPEG4ToMJPEG>(dlsym(handle, kDeleteConvertExportName));
  }
};

// The library is loaded on the first call and the same pointers serve every later one, including
// the deleter's.
const CModule& Module() {
  static const CModule module;
  return module;
}

// A converter made by the module's create function goes back to the module's own delete function;
// a plain delete here would bypass the module. unique_ptr does not call the deleter for a null
// pointer.
struct CConverterDeleter {
  void operator()(IConvert_MPEG4ToMJPEG* c) const { Module().destroy(c); }
};
using ConverterPtr = std::unique_ptr<IConvert_MPEG4ToMJPEG, CConverterDeleter>;

// The ffmpeg data every test starts from, made once.
struct CClip {
  Bytes stream;      // 30 frames, 3 I and 27 P
  // The stream cut into its two configurations and its frames. Frame i here is picture i of
  // reference, because both come from the same stream.
  CMpeg4Pieces pieces;
  CMpeg4Pieces testCard;  // the same without the blur, for the damage test
  // Pictures stand back to back without padding: 176 * 144 * 3 = 76032 bytes each.
  Bytes reference;   // ffmpeg's decode, BGR24
  Bytes muLaw;       // 30 packets of 160 bytes
  Bytes pcm;         // ffmpeg's expansion of it
};

class ConverterTest : public testing::Test {
 protected:
  // Runs the costly ffmpeg steps once for the whole suite, as the tests only read the clip. The
  // stream has to be made first: the pieces that go into the recordings and the reference pictures
  // are both derived from it, so they match frame by frame.
  static void SetUpTestSuite() {
    ASSERT_TRUE(Module().create && Module().destroy) << Module().error;
    const std::string dir = std::getenv("XDG_RUNTIME_DIR");
    m_clip = new CClip;
    m_clip->stream = recordfixture::MakeMpeg4Stream(dir, kFrames, kGop, kWidth, kHeight, kCameraLike);
    m_clip->pieces = recordfixture::SplitMpeg4Stream(m_clip->stream);
    m_clip->testCard = recordfixture::SplitMpeg4Stream(
        recordfixture::MakeMpeg4Stream(dir, kFrames, kGop, kWidth, kHeight));
    m_clip->reference = recordfixture::DecodeMpeg4ToBgr(dir, m_clip->stream);
    m_clip->muLaw = recordfixture::MakeMuLaw(dir, kFrames * kAudioPacket);
    m_clip->pcm = recordfixture::DecodeMuLaw(dir, m_clip->muLaw);
  }
  static void TearDownTestSuite() {
    delete m_clip;
    m_clip = nullptr;
  }

  // Gives each test an emptied folder of its own and a new converter. Without the removal, an
  // out.TV from an earlier run could satisfy or break the checks on which files exist.
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised test names contain slashes, which would otherwise turn into nested folders.
    for (char& c : name) if (c == '/') c = '_';
    m_dir = fs::path(std::getenv("XDG_RUNTIME_DIR")) / name;
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // Recording() takes 160 mu-law bytes for every frame, and the mu-law data was made for exactly
    // kFrames of them; with more frames it would read past the end.
    ASSERT_EQ(m_clip->pieces.frames.size(), static_cast<std::size_t>(kFrames));
    m_converter.reset(Module().create());
    ASSERT_TRUE(m_converter);
  }

  // The clip's frames (or those of `pieces`), each followed by one 160-byte mu-law packet;
  // frames that start a group carry both configurations.
  static CPacketRecording Recording(std::uint8_t intraSelector = 0, bool audio = true,
                                    const CMpeg4Pieces* pieces = nullptr) {
    const CMpeg4Pieces& video = pieces ? *pieces : m_clip->pieces;
    CPacketRecording r;
    r.firstConfig = video.firstConfig;
    r.secondConfig = video.secondConfig;
    for (std::size_t i = 0; i < video.frames.size(); ++i) {
      const auto& f = video.frames[i];
      // The selector tells the reader which configurations to put in front of an intra frame: 0
      // for both, 2 for the first, 1 for none. Frames of other kinds get 1.
      r.packets.push_back(CRecordingPacket::Video(f.kind, f.bytes, f.kind == 1 ? intraSelector : 1));
      if (audio) {
        // Frame i is paired with mu-law bytes from 160 * i on, frame 2 with 320 to 479. With
        // audio, video i is therefore packet 2i and its sound packet 2i + 1, which the tests that
        // insert packets count on.
        const auto from = m_clip->muLaw.begin() + static_cast<std::ptrdiff_t>(i * kAudioPacket);
        r.packets.push_back(CRecordingPacket::Audio(Bytes(from, from + kAudioPacket)));
      }
    }
    return r;
  }

  // Writes the first configuration as the side file's config= value, high half of each byte first,
  // so 0x1F becomes "1F". The second configuration is not included.
  static std::string ConfigHex() {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : m_clip->pieces.firstConfig) {
      s += hex[b >> 4];
      s += hex[b & 15];
    }
    return s;
  }

  // Builds a side file that names no picture size. The fmtp line is left open until the
  // configuration has been added or omitted, then closed ahead of the audio part. An empty audio
  // string gives a description with video alone.
  static std::string Sdp(const std::string& audio = "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n",
                         bool withConfig = true) {
    std::string text = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=Media Presentation\r\nt=0 0\r\n"
                       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=fmtp:96 profile-level-id=1";
    if (withConfig) text += ";config=" + ConfigHex();
    return text + "\r\n" + audio;
  }

  std::string Put(const std::string& name, const std::string& text) const {
    const std::string path = (m_dir / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller passes the path to the converter.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }
  // The default name matters: Convert takes the times from it, so a recording stored under a name
  // without times would be converted with start and end both 0.
  std::string Put(const CPacketRecording& r, const std::string& name = kRecordName) const {
    const std::string path = (m_dir / name).string();
    r.WriteTo(path);
    return path;
  }
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  // What one conversion returned and left on disk. The result starts at -1 so that it cannot pass
  // for either answer the tests expect, 0 or 1, and video and audio keep their defaults when the
  // file does not exist.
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
    // Only the start is replaced; the end still comes from the name. This lets a test ask for a
    // moment outside the stretch.
    if (startOverride) start = *startOverride;
    // Every call in a test uses these same two paths, so a file left by an earlier call would be
    // read as this call's output.
    const std::string video = Path("out.TV"), audio = Path("out.TA");
    CRun run;
    // ConvertVideo is handed an audio path as well, so that audioExists can show whether it wrote
    // to it.
    run.result = allFrames ? m_converter->ConvertVideoAndAudio(&start, &end, sdp.c_str(), record.c_str(),
                                                              video.c_str(), audio.c_str())
                           : m_converter->ConvertVideo(&start, &end, sdp.c_str(), record.c_str(),
                                                      video.c_str(), audio.c_str(), 0.0);
    if (fs::exists(video)) run.video = mjpegcheck::ParseMotionJpeg(mjpegcheck::ReadFile(video));
    run.audioExists = fs::exists(audio);
    if (run.audioExists) run.audio = mjpegcheck::ReadFile(audio);
    return run;
  }

  // Every frame decodes with djpeg at the clip's size, within 35 dB of ffmpeg's picture
  // `sources[i]` (decoded with the same colour conversion) over all three colour channels
  // and over the luma alone.
  void ExpectPictures(const mjpegcheck::CMotionJpeg& m, const std::vector<int>& sources) const {
    // A failed ASSERT leaves only this helper, not the test that called it. The two checks come
    // first because the loop indexes frames by the length of sources and relies on their having
    // been parsed.
    ASSERT_TRUE(m.wellFormed) << m.problem;
    ASSERT_EQ(m.frames.size(), sources.size());
    const std::size_t pictureBytes = static_cast<std::size_t>(kWidth) * kHeight * 3;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      mjpegcheck::CPicture picture;
      ASSERT_TRUE(mjpegcheck::DecodeWithDjpeg(m.frames[i], m_dir.string(), picture)) << "frame " << i;
      ASSERT_EQ(picture.width, kWidth);
      ASSERT_EQ(picture.height, kHeight);
      // sources[i] is a picture number in the clip, not in the output. For intra-only output, i =
      // 1 has source 10, so its reference starts at byte 760320.
      const std::uint8_t* reference = m_clip->reference.data() + sources[i] * pictureBytes;
      const double colour = mjpegcheck::Psnr(picture.bgr.data(), reference, pictureBytes);
      // The colour measure takes a count of bytes, the luma measure a count of pixels: 76032 / 3 =
      // 25344. Checking luma alone as well keeps a loss of brightness detail from being averaged
      // away by good chroma.
      const double luma = mjpegcheck::LumaPsnr(picture.bgr.data(), reference, pictureBytes / 3);
      EXPECT_GE(colour, 35.0) << "frame " << i;
      EXPECT_GE(luma, 35.0) << "frame " << i;
    }
  }

  // The first n multiples of step, as picture numbers: Range(15) is 0 to 14, Range(3, 10) is 0,
  // 10, 20.
  static std::vector<int> Range(int n, int step = 1) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i * step);
    return v;
  }

  // Shared by all tests of the suite, created in SetUpTestSuite and freed in TearDownTestSuite.
  // Tests must not change it, since later ones read the same data.
  static CClip* m_clip;
  fs::path m_dir;
  // A new one for each test, released with the fixture object, so no converter state passes from
  // one test to another.
  ConverterPtr m_converter;
};

CClip* ConverterTest::m_clip = nullptr;

TEST_F(ConverterTest, AllFramesAndTheirAudio) {
  const auto run = Convert(true, Put(Recording()), Put("sdp.dat", Sdp()));
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.video.count, 30u);
  ExpectPictures(run.video, Range(kFrames));
  ASSERT_TRUE(run.audioExists);
  EXPECT_EQ(run.audio.size(), kFrames * kAudioPacket * 2);  // 320 bytes per 160-byte packet
  EXPECT_TRUE(run.audio == m_clip->pcm) << "PCM differs from ffmpeg's mu-law expansion";
}

// Opens input and output with the record store's parser, so the fixture's recordings and the
// converter's files are both measured against the code that reads them elsewhere. The frames found
// through the parser must equal those found by the separate Motion JPEG check.
TEST_F(ConverterTest, RecordReaderOpensTheOutputAndReturnsTheSameFrames) {
  const std::string record = Put(Recording());
  {
    RecordFileParser input;  // the fixture is an older MPEG-4 file to the reader too
    ASSERT_EQ(input.Open(platform::Utf8ToWide(record)), 0u);
    EXPECT_EQ(input.CodecType(), KES_RECORD_FILE_CODEC_TYPE_MPEG4);
    EXPECT_FALSE(input.IsVersionAtLeast22());
    // 30 video and 30 audio packets, all counted in stream 0.
    EXPECT_EQ(input.FrameCount(0), 60u);  // one frame per packet
  }
  const auto run = Convert(true, record, Put("sdp.dat", Sdp()));
  ASSERT_EQ(run.result, 1);
  ASSERT_TRUE(run.video.wellFormed) << run.video.problem;
  RecordFileParser parser;
  ASSERT_EQ(parser.Open(platform::Utf8ToWide(Path("out.TV"))), 0u);
  EXPECT_EQ(parser.CodecType(), KES_RECORD_FILE_CODEC_TYPE_MJPEG);
  EXPECT_FALSE(parser.IsVersionAtLeast22());
  ASSERT_EQ(parser.FrameCount(0), 30u);
  // The converted file keeps its frames in stream 0; the remaining streams must report none.
  for (std::uint32_t t = 1; t < kRecordFileStreamCount; ++t) EXPECT_EQ(parser.FrameCount(t), 0u);
  for (std::uint32_t i = 0; i < 30; ++i) {
    FrameEntry entry;
    ASSERT_EQ(parser.GetFrameEntry(0, i, entry), 0u);
    const std::uint8_t* bytes = nullptr;
    ASSERT_EQ(parser.GetFrameBytes(entry, bytes), 0u);
    EXPECT_TRUE(Bytes(bytes, bytes + entry.size) == run.video.frames[i]) << i;
  }
}

TEST_F(ConverterTest, IntraFramesOnlyAndNoAudio) {
  const auto run = Convert(false, Put(Recording()), Put("sdp.dat", Sdp()));
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.video.count, 3u);
  // Output pictures 0, 1 and 2 have to be clip pictures 0, 10 and 20. The count alone would not
  // notice that the wrong frames had been picked.
  ExpectPictures(run.video, Range(3, kGop));
  EXPECT_FALSE(run.audioExists);
}

// With selector 0 or 2 the packets bring the configuration themselves and the side file has no
// config= value. With 1 or 5 nothing is put in front of the intra frames, so the decoder can get
// it only from the side file. Either way all 30 pictures must come out.
TEST_F(ConverterTest, ConfigurationReachesTheDecoderWhicheverWayItIsStored) {
  struct CCase {
    const char* label;
    std::uint8_t intraSelector;
    bool sdpConfig;
  } cases[] = {
      {"both_in_front", 0, false},
      {"first_in_front", 2, false},
      {"side_file_only", 1, true},
      {"selector_5_side_file_only", 5, true},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto run = Convert(true, Put(Recording(c.intraSelector)),
                             Put("sdp.dat", Sdp("m=audio 0 RTP/AVP 0\r\n", c.sdpConfig)));
    EXPECT_EQ(run.result, 1);
    ExpectPictures(run.video, Range(kFrames));
  }
}

// Convert works out the start under the zone just set, and the module checks it against the
// stretch it reads from the same name. Were the two to interpret the name in different zones, the
// start would be hours off a stretch of 300 seconds and the result would be 0.
TEST_F(ConverterTest, SameStretchOnEveryZone) {
  const std::string record = Put(Recording()), sdp = Put("sdp.dat", Sdp());
  testzone::CScopedZone zone;
  for (const char* name : {"UTC", "America/New_York"}) {
    zone.Set(name);
    const auto run = Convert(true, record, sdp);
    EXPECT_EQ(run.result, 1) << name;
    EXPECT_EQ(run.video.count, 30u) << name;
  }
}

TEST_F(ConverterTest, StartOutsideTheRecordingsStretchConvertsNothing) {
  const std::string record = Put(Recording()), sdp = Put("sdp.dat", Sdp());
  const std::int64_t start = Mpeg4ToMjpeg::RecordStretchFromPath(platform::Utf8ToWide(record))->start;
  // One second before the start and one second after the end, the nearest times that must be
  // refused.
  for (std::int64_t t : {start - 1, start + 301}) {
    const auto run = Convert(true, record, sdp, t);
    EXPECT_EQ(run.result, 0);
    EXPECT_FALSE(fs::exists(Path("out.TV")));
    EXPECT_FALSE(run.audioExists);
  }
  EXPECT_EQ(Convert(true, record, sdp, start + 300).result, 1);  // the end itself is inside
}

TEST_F(ConverterTest, RecordingWithoutAnIntraFrameConvertsNothing) {
  CPacketRecording r = Recording();
  // Drops the packets of kind 1, the only pictures that can be decoded without an earlier one. The
  // rest of the recording stays, yet neither output file may be left behind, not even one with
  // sound alone.
  std::erase_if(r.packets, [](const CRecordingPacket& p) { return p.videoKind == 1; });
  const auto run = Convert(true, Put(r), Put("sdp.dat", Sdp()));
  EXPECT_EQ(run.result, 0);
  EXPECT_FALSE(fs::exists(Path("out.TV")));
  EXPECT_FALSE(run.audioExists);
}

TEST_F(ConverterTest, RefusedArgumentsAndSideFiles) {
  const std::string record = Put(Recording()), sdp = Put("sdp.dat", Sdp());
  const std::string video = Path("out.TV"), audio = Path("out.TA");
  std::int64_t start = Mpeg4ToMjpeg::RecordStretchFromPath(platform::Utf8ToWide(record))->start;
  std::int64_t end = start + 300;
  auto* c = m_converter.get();
  // Each required pointer is null in turn while the others are valid, so the refusal can be put
  // down to that one. The exists checks after the calls show that refusal comes without leaving
  // output files.
  EXPECT_EQ(c->ConvertVideoAndAudio(nullptr, &end, sdp.c_str(), record.c_str(), video.c_str(), audio.c_str()), 0);
  EXPECT_EQ(c->ConvertVideoAndAudio(&start, nullptr, sdp.c_str(), record.c_str(), video.c_str(), audio.c_str()), 0);
  EXPECT_EQ(c->ConvertVideoAndAudio(&start, &end, nullptr, record.c_str(), video.c_str(), audio.c_str()), 0);
  EXPECT_EQ(c->ConvertVideoAndAudio(&start, &end, sdp.c_str(), nullptr, video.c_str(), audio.c_str()), 0);
  EXPECT_EQ(c->ConvertVideo(&start, &end, sdp.c_str(), record.c_str(), nullptr, audio.c_str(), 0.0), 0);
  EXPECT_FALSE(fs::exists(video));
  EXPECT_FALSE(fs::exists(audio));

  // These fail on the side file itself: no such file, a folder that cannot be read as one, and
  // picture sides of 65535, above kMaxPictureSide (8192).
  struct CCase {
    const char* label;
    std::string sdpPath;
  } cases[] = {
      {"missing_side_file", Path("none.sdp")},
      {"side_file_is_a_folder", m_dir.string()},
      {"absurd_width", Put("wide.sdp", "m=video 0 RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\n"
                                       "a=fmtp:96 width=65535;height=65535\n")},
  };
  for (const CCase& k : cases) {
    EXPECT_EQ(c->ConvertVideoAndAudio(&start, &end, k.sdpPath.c_str(), record.c_str(), video.c_str(),
                                      audio.c_str()), 0) << k.label;
    EXPECT_FALSE(fs::exists(video)) << k.label;
  }
  // Audio output left out: video only.
  EXPECT_EQ(c->ConvertVideoAndAudio(&start, &end, sdp.c_str(), record.c_str(), video.c_str(), nullptr), 1);
  EXPECT_EQ(mjpegcheck::ParseMotionJpeg(mjpegcheck::ReadFile(video)).count, 30u);
}

TEST_F(ConverterTest, SideFileThatYieldsNothingStillConverts) {
  // No usable video media: the decoder is not opened, so no picture comes out, but the
  // conversion runs and leaves a valid, empty file.
  const auto run = Convert(true, Put(Recording()), Put("sdp.dat", "v=0\r\ns=nothing here\r\n"));
  // A side file that can be read but describes nothing is not an error, unlike the missing one in
  // the test above: the result is 1 and both files exist, without content to play.
  EXPECT_EQ(run.result, 1);
  EXPECT_TRUE(run.video.wellFormed) << run.video.problem;
  EXPECT_EQ(run.video.count, 0u);
  EXPECT_TRUE(run.audioExists);
  EXPECT_TRUE(run.audio.empty());  // nor is the audio known
}

TEST_F(ConverterTest, OutputThatCannotBeCreatedIsAFailure) {
  const std::string record = Put(Recording()), sdp = Put("sdp.dat", Sdp());
  std::int64_t start = Mpeg4ToMjpeg::RecordStretchFromPath(platform::Utf8ToWide(record))->start;
  std::int64_t end = start + 300;
  const std::string video = Path("out.TV"), audio = Path("out.TA");
  const std::string noFolder = Path("missing/out.TV");
  // The video path lies in a folder that does not exist while the audio path is usable. The call
  // must fail without leaving the audio file; the next call checks the opposite pairing.
  EXPECT_EQ(m_converter->ConvertVideoAndAudio(&start, &end, sdp.c_str(), record.c_str(),
                                             noFolder.c_str(), audio.c_str()), 0);
  EXPECT_FALSE(fs::exists(audio));
  const std::string noAudioFolder = Path("missing/out.TA");
  EXPECT_EQ(m_converter->ConvertVideoAndAudio(&start, &end, sdp.c_str(), record.c_str(),
                                             video.c_str(), noAudioFolder.c_str()), 0);
  EXPECT_FALSE(fs::exists(video));  // nothing half-made is left for a later run to take
  // A symbolic link at the output path is not followed.
  const std::string target = Path("elsewhere");
  // The link's target does not exist. Opening the output through the link would create it, so its
  // absence afterwards proves that the link was not followed.
  fs::create_symlink(target, video);
  EXPECT_EQ(m_converter->ConvertVideo(&start, &end, sdp.c_str(), record.c_str(), video.c_str(),
                                     nullptr, 0.0), 0);
  EXPECT_FALSE(fs::exists(target));
}

// The side file declares AAC for the audio. The video is converted as usual, while the audio file
// is created and stays empty: the packets' bytes must not be expanded as mu-law.
TEST_F(ConverterTest, AacSideFileGivesAnEmptyAudioFile) {
  const auto run = Convert(true, Put(Recording()),
                           Put("sdp.dat", Sdp("m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/8000/1\r\n"
                                              "a=fmtp:97 streamtype=5;config=1588;sizelength=13\r\n")));
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.video.count, 30u);
  ASSERT_TRUE(run.audioExists);
  EXPECT_TRUE(run.audio.empty());
}

TEST_F(ConverterTest, AudioPacketsLongerThanTheBufferAreLeftOut) {
  CPacketRecording r = Recording();
  // 10240 bytes is the longest audio payload taken. The refused packet holds 0x00, which expands
  // to a large negative sample, so any part of it that slipped through would differ from the zeros
  // around it.
  const Bytes fits(10240, 0xFF), tooLong(10241, 0x00);  // 0xFF expands to 0
  // Both inserts use index 3, so the second one pushes the first back. The order becomes video 0,
  // audio 0, video 1, fits, tooLong, audio 1.
  r.packets.insert(r.packets.begin() + 3, CRecordingPacket::Audio(tooLong));
  r.packets.insert(r.packets.begin() + 3, CRecordingPacket::Audio(fits));
  const auto run = Convert(true, Put(r), Put("sdp.dat", Sdp()));
  EXPECT_EQ(run.result, 1);
  // 30 packets give 9600 bytes and the one that fits adds 20480, so 30080 in all; the longer one
  // adds nothing.
  ASSERT_EQ(run.audio.size(), m_clip->pcm.size() + 2 * fits.size());
  // The packets before the inserted one (video 0, audio 0, video 1) come first.
  EXPECT_TRUE(std::equal(run.audio.begin(), run.audio.begin() + 320, m_clip->pcm.begin()));
  EXPECT_TRUE(std::all_of(run.audio.begin() + 320, run.audio.begin() + 320 + 20480,
                          [](std::uint8_t b) { return b == 0; }));
}

// The oversized packet goes in front of frame 3 (packet 6). It must be passed over without ending
// the conversion or reaching the decoder: all 30 pictures still match, including the P frames that
// follow and depend on earlier ones.
TEST_F(ConverterTest, OversizedVideoPayloadIsSkipped) {
  CPacketRecording r = Recording();
  // One byte longer than the packet buffer, stored whole in the file.
  r.packets.insert(r.packets.begin() + 6, CRecordingPacket::Video(2, Bytes(1310721, 0x5A), 1));
  const auto run = Convert(true, Put(r), Put("sdp.dat", Sdp()));
  EXPECT_EQ(run.result, 1);
  ExpectPictures(run.video, Range(kFrames));
  EXPECT_EQ(run.audio, m_clip->pcm);
}

TEST_F(ConverterTest, DecoderFailureEndsTheConversionWithTheFramesSoFar) {
  CPacketRecording r = Recording();
  // Packet 2k is frame k: a payload without any start code after frame 14.
  r.packets.insert(r.packets.begin() + 30, CRecordingPacket::Video(2, {0x12, 0x34, 0x56}, 1));
  const auto run = Convert(true, Put(r), Put("sdp.dat", Sdp()));
  // Breaking off at the bad packet still counts as success. Frames 0 to 14 and their 15 audio
  // packets were written before it, so the output holds 15 pictures and 15 * 320 = 4800 bytes of
  // PCM.
  EXPECT_EQ(run.result, 1);
  ExpectPictures(run.video, Range(15));
  EXPECT_EQ(run.audio, Bytes(m_clip->pcm.begin(), m_clip->pcm.begin() + 15 * 320));
}

// A long recording without audio packets. The groups of 250 put intra frames at 0, 250, 500, 750
// and 1000, hence the 5 pictures of the second conversion.
TEST_F(ConverterTest, MoreThanAThousandFrames) {
  const std::string dir = m_dir.string();
  const auto pieces = recordfixture::SplitMpeg4Stream(recordfixture::MakeMpeg4Stream(dir, 1100, 250, 32, 32));
  CPacketRecording r;
  r.firstConfig = pieces.firstConfig;
  r.secondConfig = pieces.secondConfig;
  // Selector 0 puts this stream's own configurations in front of its intra frames. They have to
  // win over the config= value of Sdp(), which belongs to the 176x144 clip.
  for (const auto& f : pieces.frames)
    r.packets.push_back(CRecordingPacket::Video(f.kind, f.bytes, f.kind == 1 ? 0 : 1));
  const auto all = Convert(true, Put(r), Put("sdp.dat", Sdp("")));
  EXPECT_EQ(all.result, 1);
  ASSERT_TRUE(all.video.wellFormed) << all.video.problem;
  EXPECT_EQ(all.video.count, 1100u);
  mjpegcheck::CPicture last;
  ASSERT_TRUE(mjpegcheck::DecodeWithDjpeg(all.video.frames.back(), dir, last));
  EXPECT_EQ(last.width, 32);  // the stream's own size, not the side file's
  // Uses the recording and side file already written above; only the output is made anew.
  const auto intra = Convert(false, Path(kRecordName), Path("sdp.dat"));
  EXPECT_EQ(intra.video.count, 5u);
}

// Creates the files under their UTF-8 names but passes the converter the same paths in code page
// 932. File names are plain bytes on Linux, so the converter finds the folder only if it
// translates the paths first.
TEST_F(ConverterTest, PathsInTheCp932CodePage) {
  const fs::path folder = m_dir / platform::WideToUtf8(L"録画データ");
  fs::create_directories(folder);
  const std::string record = (folder / kRecordName).string();
  Recording().WriteTo(record);
  std::ofstream((folder / "sdp.dat").string()) << Sdp();
  const std::string ansiFolder = platform::WideToCp932(platform::Utf8ToWide(folder.string()));
  const std::string ansiRecord = ansiFolder + "/" + kRecordName, ansiSdp = ansiFolder + "/sdp.dat";
  const std::string ansiVideo = ansiFolder + "/out.TV", ansiAudio = ansiFolder + "/out.TA";
  // Guards the test itself: if both encodings gave the same bytes, the conversion would succeed
  // without any translation.
  ASSERT_NE(ansiRecord, record);
  std::int64_t start = Mpeg4ToMjpeg::RecordStretchFromPath(platform::Utf8ToWide(record))->start;
  std::int64_t end = start + 300;
  EXPECT_EQ(m_converter->ConvertVideoAndAudio(&start, &end, ansiSdp.c_str(), ansiRecord.c_str(),
                                             ansiVideo.c_str(), ansiAudio.c_str()), 1);
  // Reading back through the UTF-8 folder shows that the output paths were translated too, and not
  // just the input paths.
  EXPECT_EQ(mjpegcheck::ParseMotionJpeg(mjpegcheck::ReadFile((folder / "out.TV").string())).count, 30u);
  EXPECT_EQ(mjpegcheck::ReadFile((folder / "out.TA").string()), m_clip->pcm);
}

// Switching from intra frames to all frames and back on one object shows that neither the choice
// of frames nor the decoder's state carries over. The last run also has to replace a 30-picture
// file with one of 3.
TEST_F(ConverterTest, OneConverterRunsSeveralConversions) {
  const std::string record = Put(Recording()), sdp = Put("sdp.dat", Sdp());
  EXPECT_EQ(Convert(false, record, sdp).video.count, 3u);
  EXPECT_EQ(Convert(true, record, sdp).video.count, 30u);
  EXPECT_EQ(Convert(false, record, sdp).video.count, 3u);
}

// Cut and damaged recordings: the conversion answers, and whatever it wrote is a
// well-formed file (AddressSanitizer watches the reads and writes). The seeded damage is
// laid on the unblurred test card, where no round rewrites an audio length into another
// valid one (which would break the whole-packet PCM check below).
TEST_F(ConverterTest, CutAndDamagedRecordingsFailCleanly) {
  const Bytes full = Recording(0, true, &m_clip->testCard).Build();
  const std::string record = Path(kRecordName), sdp = Put("sdp.dat", Sdp());
  // Stores the bytes as the recording and converts them. Two outcomes are allowed: 1 with a
  // well-formed file of at most 30 pictures and whole 320-byte audio packets, or 0 with no video
  // file.
  auto check = [&](const Bytes& bytes, const std::string& what) {
    std::ofstream(record, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Otherwise the output of an earlier round could be taken for this round's, and the check that
    // a failed conversion leaves no file would fail wrongly.
    fs::remove(Path("out.TV"));
    const auto run = Convert(true, record, sdp);
    if (run.result == 1) {
      EXPECT_TRUE(run.video.wellFormed) << what << ": " << run.video.problem;
      EXPECT_LE(run.video.count, 30u) << what;
      EXPECT_EQ(run.audio.size() % 320, 0u) << what;
    } else {
      EXPECT_EQ(run.result, 0) << what;
      EXPECT_FALSE(fs::exists(Path("out.TV"))) << what;
    }
  };
  // From an empty file through cuts near the beginning to one that lacks just the last byte.
  for (std::size_t n : {std::size_t{0}, std::size_t{11}, std::size_t{271}, std::size_t{300},
                        std::size_t{400}, full.size() / 3, full.size() / 2, full.size() - 1})
    check(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)), "cut at " + std::to_string(n));
  // The standard fixes this generator's sequence, so each run damages the same bytes. Another
  // seed, round count or order of draws gives other damage, and what is said above about audio
  // lengths would have to be checked again.
  std::mt19937 random(12);
  for (int round = 0; round < 12; ++round) {
    Bytes damaged = full;
    // Takes two draws per byte, the value first and then the position, since the right side of an
    // assignment is evaluated first. Positions may repeat, so a round changes at most 40 bytes.
    for (int k = 0; k < 40; ++k) damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
    check(damaged, "damage round " + std::to_string(round));
  }
}

}  // namespace

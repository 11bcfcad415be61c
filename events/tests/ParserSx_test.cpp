// The Sx build of the event-data parser: H.264 event video with a text header before every
// picture, and the wrapping-counter time rule of all three codecs.
#include "events/EventFeedSx.h"

#include "EventFolder.h"
#include "SncfFixture.h"

namespace eventtest {
namespace {

using events::CParserSx;

class ParserSxTest : public CEventFeedTest {
 protected:
  ParserSxTest() : m_owner(KestraLib::CKeyValueList(), KestraLib::CEventMotionConfig(), m_host.EventCallback()) {}

  std::wstring Save(const std::string& name, const CSncfFile& file) {
    KestraTest::CTestFolder::Write(m_folder / name, WriteSncf(file));
    return m_folder.Wide(name);
  }
  bool Parse(CParserSx& parser, const std::vector<std::wstring>& paths) {
    parser.owner = &m_owner;
    return parser.Parse(paths.data(), int(paths.size()));
  }
  std::vector<KestraTest::CCallRecord> Pictures() { return m_host.Journal().Records(Stream::Event, Call::Binary); }
  std::vector<std::string> PictureTimes() {
    std::vector<std::string> times;
    for (const auto& r : Pictures()) times.push_back(Time(r.binary->GetTimeStamp()));
    return times;
  }
  static CSncfFile H264File(std::vector<Bytes> frames) {
    CSncfFile f;
    f.codec = "h264";
    f.frames = std::move(frames);
    return f;
  }

  events::CEventBinaryThread m_owner;
};

const std::string kCamTim = "2010-05-12 Wed 10:11:12";

TEST_F(ParserSxTest, PicturesMatchFfmpegAndTheFilesAreReplaced) {
  // Two files of one event, each starting with its parameter sets and a key picture; one chunk
  // holds a key and a non-key picture with a text header each.
  const CH264Clip clip = MakeH264(6, 3);
  ASSERT_EQ(clip.slices.size(), 6u);
  Bytes twoPictures = SxPicture(clip, 0, Headers(kCamTim, 1000), true);
  Append(twoPictures, SxPicture(clip, 1, Headers(kCamTim, 1100, 1)));
  CSncfFile a = H264File({twoPictures, SxPicture(clip, 2, Headers(kCamTim, 1200))});
  a.audh = true;
  const CSncfFile b = H264File({SxPicture(clip, 3, Headers(kCamTim, 1300), true), SxPicture(clip, 4, Headers(kCamTim, 1400)),
                                SxPicture(clip, 5, Headers(kCamTim, 1500))});
  const std::wstring pathA = Save("a.dat", a), pathB = Save("b.dat", b);
  CParserSx parser;
  ASSERT_TRUE(Parse(parser, {pathA, pathB}));
  EXPECT_EQ(parser.pictureCount, 6);
  EXPECT_EQ(PictureTimes(), (std::vector<std::string>{"10:11:12.000", "10:11:12.100", "10:11:12.200", "10:11:12.300",
                                                      "10:11:12.400", "10:11:12.500"}));
  const std::string stream = (m_folder / "clip.h264").string();
  media_test::WriteFile(stream, clip.stream);
  const auto pictures = Pictures();
  ASSERT_EQ(pictures.size(), 6u);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string jpeg = (m_folder / ("p" + std::to_string(i) + ".jpg")).string();
    media_test::WriteFile(jpeg, KestraTest::BytesOf(*pictures[i].binary));
    EXPECT_GE(Psnr(FfmpegBgr(jpeg, "jpeg_pipe"), FfmpegBgr(stream, "h264", int(i))), 35.0);
  }
  EXPECT_EQ(CEventFeedTest::TimeText(KestraLib::CTimeStamp(parser.eventPicture.time, parser.eventPicture.millitm)),
            "10:11:12.100");
  for (const char* name : {"a.dat", "b.dat"}) {
    const Bytes replaced = KestraTest::CTestFolder::Read(m_folder / name);
    ASSERT_EQ(replaced.size(), 252u) << name;
    EXPECT_EQ(std::string(replaced.begin() + 216, replaced.begin() + 220), "jpeg");
  }
  EXPECT_EQ(parser.GetFrameCount(0), 0);
  EXPECT_EQ(parser.GetFrameCount(1), 0);
}

TEST_F(ParserSxTest, TextHeadersAndSlicesDecideThePictures) {
  const CH264Clip clip = MakeH264(4, 4);
  const CH264Clip twoSlices = MakeH264(2, 2, 2);
  ASSERT_EQ(clip.slices.size(), 4u);
  ASSERT_EQ(twoSlices.slices.size(), 2u);
  ASSERT_EQ(twoSlices.slices[0].size(), 2u);
  // Two text headers in a row: the first is dropped, the second times picture 0.
  Bytes first = Unit(clip.sps);
  Append(first, Unit(clip.pps));
  Append(first, TextHeader(Headers(kCamTim, 5000)));
  Append(first, SxPicture(clip, 0, Headers(kCamTim, 5100)));
  // A slice with the stream's own 0x41 header byte starts nothing, even after a text header.
  Bytes plain = TextHeader(Headers(kCamTim, 5200));
  Bytes slice = clip.slices[1][0];
  slice[0] = 0x41;
  Append(plain, Unit(slice));
  // An unreadable camera time: decoded, not delivered, not counted.
  const Bytes unreadable = SxPicture(clip, 2, "CamTim: 2010-05-12 Wed\r\nTimStamp: 5300\r\n");
  const Bytes last = SxPicture(clip, 3, Headers(kCamTim, 5400));
  // Two slices after one header form one picture.
  const CSncfFile sliced = H264File({SxPicture(twoSlices, 0, Headers(kCamTim, 5500), true),
                                     SxPicture(twoSlices, 1, Headers(kCamTim, 5600))});
  CParserSx parser;
  ASSERT_TRUE(Parse(parser, {Save("a.dat", H264File({first, plain, unreadable, last})), Save("b.dat", sliced)}));
  // The base is the first picture's stamp (5100): the dropped header timed nothing.
  EXPECT_EQ(PictureTimes(), (std::vector<std::string>{"10:11:12.000", "10:11:12.300", "10:11:12.400", "10:11:12.500"}));
  EXPECT_EQ(parser.pictureCount, 4);
}

TEST_F(ParserSxTest, CounterWrapAndThePresetTime) {
  const CH264Clip clip = MakeH264(5, 5);
  const std::string preset = "2010-01-01 Fri 00:00:00";
  CSncfFile f = H264File({SxPicture(clip, 0, Headers(kCamTim, 4294960000LL), true), SxPicture(clip, 1, Headers(kCamTim, 4294967000LL)),
                          SxPicture(clip, 2, Headers(kCamTim, 200)), SxPicture(clip, 3, Headers(kCamTim, 300))});
  CParserSx parser;
  ASSERT_TRUE(Parse(parser, {Save("a.dat", f)}));
  EXPECT_EQ(PictureTimes(), (std::vector<std::string>{"10:11:12.000", "10:11:19.000", "10:11:19.496", "10:11:19.596"}));
  EXPECT_EQ(parser.baseStamp, 200u - 496u);

  // A picture whose own time is the preset is not delivered.
  m_host.Journal().Clear();
  CParserSx atPreset;
  ASSERT_TRUE(Parse(atPreset, {Save("b.dat", H264File({SxPicture(clip, 0, Headers(preset, 7000), true),
                                                        SxPicture(clip, 1, Headers(preset, 7001))}))}));
  EXPECT_EQ(PictureTimes(), (std::vector<std::string>{"00:00:00.001"}));
  EXPECT_EQ(atPreset.pictureCount, 1);
}

TEST_F(ParserSxTest, JpegAndMpeg4PassesFollowTheWrappingCounter) {
  const auto jpegs = MakeJpegs(3);
  CSncfFile j;
  j.frames = {WithComment(jpegs[0], Headers(kCamTim, 4294967000LL)), WithComment(jpegs[1], Headers(kCamTim, 200)),
              WithComment(jpegs[2], Headers("2010-05-12 Wed 11:00:00", 100))};
  const CMpeg4Clip clip = MakeMpeg4(2);
  CSncfFile m;
  m.codec = "mpeg";
  m.frames = {WithUserData(clip.frames[0], Headers(kCamTim, 250)), WithUserData(clip.frames[1], Headers(kCamTim, 1250))};
  CParserSx parser;
  ASSERT_TRUE(Parse(parser, {Save("j.dat", j), Save("m.dat", m)}));
  // Below the previous stamp the base moves to the wrapped time, not to the camera time.
  EXPECT_EQ(PictureTimes(),
            (std::vector<std::string>{"10:11:12.000", "10:11:12.496", "10:11:12.396", "10:11:12.546", "10:11:13.546"}));
}

TEST_F(ParserSxTest, EveryPrefixOfAFileIsSafe) {
  const CH264Clip clip = MakeH264(2, 2);
  Bytes chunk = SxPicture(clip, 0, Headers(kCamTim, 10), true);
  Append(chunk, SxPicture(clip, 1, Headers(kCamTim, 20)));
  const Bytes whole = WriteSncf(H264File({chunk}));
  for (std::size_t n = 0; n <= whole.size(); n += 7) {
    KestraTest::CTestFolder::Write(m_folder / "p.dat", Bytes(whole.begin(), whole.begin() + long(n)));
    CParserSx parser;
    Parse(parser, {m_folder.Wide("p.dat")});
  }
  SUCCEED();
}

}  // namespace
}  // namespace eventtest

namespace eventtest {
namespace {

TEST_F(ParserSxTest, EventFeedSxDeliversH264Events) {
  // The module's folder thread takes the Sx parser: an H.264 event-data file becomes pictures.
  const CH264Clip clip = MakeH264(2, 2);
  const CSncfFile f = H264File({SxPicture(clip, 0, Headers(kCamTim, 100), true), SxPicture(clip, 1, Headers(kCamTim, 350, 1))});
  KestraTest::CTestFolder::Write(m_folder / "120512101112_1.dat", WriteSncf(f));
  Age(m_folder / "120512101112_1.dat", 60);
  m_module = L"EventFeedSx";
  Start({{L"regex", LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}_{\d+}\.dat$)"}, {L"type", L"sony"}}, Config(DefaultKeys()));
  ASSERT_TRUE(WaitForEvents(1));
  Stop();
  EXPECT_EQ(PictureTimes(), (std::vector<std::string>{"10:11:12.000", "10:11:12.250"}));
  const auto infos = m_host.Journal().Records(Stream::Event, Call::EventInfo);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(Time(*infos[0].eventTime), "10:11:12.250");
  for (const auto& r : Pictures()) {
    const Bytes jpeg = KestraTest::BytesOf(*r.binary);
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
  }
  EXPECT_TRUE(FolderNames().empty());
}

}  // namespace
}  // namespace eventtest

// The event-data parser on SNCF files made from ffmpeg frames, and the event-data loop.
#include "events/Parser.h"

#include "EventFolder.h"
#include "SncfFixture.h"
#include "events/EventBinaryThread.h"

#include <cmath>
#include <fstream>
#include <thread>

namespace eventtest {
namespace {

using events::CParser;
using Lines = std::vector<std::string>;

// Brings the parser's seconds and milliseconds into the same text form that the picture times use,
// so both can be compared with literals such as "10:11:12.500". The text has no date.
std::string TimeOf(const platform::TimeB64& t) {
  return CEventFeedTest::TimeText(KestraLib::CTimeStamp(t.time, t.millitm));
}

class ParserTest : public CEventFeedTest {
 protected:
  // The base class is constructed before the members here, so m_host exists when its callback is
  // handed to m_owner.
  ParserTest() : m_owner(KestraLib::CKeyValueList(), KestraLib::CEventMotionConfig(), m_host.EventCallback()) {}

  std::wstring Save(const std::string& name, const CSncfFile& file) {
    const Bytes bytes = WriteSncf(file);
    KestraTest::CTestFolder::Write(m_folder / name, bytes);
    return m_folder.Wide(name);
  }
  // The owner has to be set before Parse, because the pictures reach the journal through the
  // owner's callback. The position of a path in the vector is the file index that GetFrameCount
  // and GetFrame take later.
  bool Parse(CParser& parser, const std::vector<std::wstring>& paths) {
    parser.owner = &m_owner;
    return parser.Parse(paths.data(), int(paths.size()));
  }
  std::vector<KestraTest::CCallRecord> Pictures() { return m_host.Journal().Records(Stream::Event, Call::Binary); }

  events::CEventBinaryThread m_owner;
};

TEST_F(ParserTest, JpegEventOfTwoFiles) {
  const auto jpegs = MakeJpegs(5);
  // The frames are indexed up to jpegs[4] below, so a wrong split of ffmpeg's output must end the
  // test here.
  ASSERT_EQ(jpegs.size(), 5u);
  CSncfFile a;
  // Times are the camera time at the base plus the TimStamp difference. With base 5000 at
  // 10:11:12, 5500 gives .500. The third picture makes 4000 the new base at 10:11:20, so 5250 in
  // the second file gives 1250 ms more, 10:11:21.250.
  a.frames = {WithComment(jpegs[0], Headers("2010-05-12 Wed 10:11:12", 5000, 0)),
              WithComment(jpegs[1], Headers("2010-05-12 Wed 10:11:12", 5500, 1)),
              // TimStamp going down: the base moves to this picture and its own camera time.
              WithComment(jpegs[2], Headers("2010-05-12 Wed 10:11:20", 4000, 1))};
  CSncfFile b;
  b.audh = true;
  b.frames = {WithComment(jpegs[3], Headers("2010-05-12 Wed 10:11:20", 5250, 0)),
              WithComment(jpegs[4], "TimStamp: 6000\r\n")};  // no camera time: not delivered
  CParser parser;
  ASSERT_TRUE(Parse(parser, {Save("a.dat", a), Save("b.dat", b)}));
  EXPECT_EQ(parser.pictureCount, 4);
  const auto pictures = Pictures();
  ASSERT_EQ(pictures.size(), 4u);
  const Bytes* sent[] = {&a.frames[0], &a.frames[1], &a.frames[2], &b.frames[0]};
  const char* times[] = {"10:11:12.000", "10:11:12.500", "10:11:20.000", "10:11:21.250"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(KestraTest::BytesOf(*pictures[i].binary), *sent[i]) << i;  // unchanged
    EXPECT_EQ(Time(pictures[i].binary->GetTimeStamp()), times[i]) << i;
    EXPECT_EQ(pictures[i].eventNumber, 1);
  }
  // The alarm flags run 0, 1, 1, 0. The event picture is the second one, where the flag rises; the
  // third also carries 1 but does not move it. The first and last pictures span both files.
  EXPECT_EQ(TimeOf(parser.firstPicture), "10:11:12.000");
  EXPECT_EQ(TimeOf(parser.eventPicture), "10:11:12.500");  // "AlmEvent: 0" then "1"
  EXPECT_EQ(TimeOf(parser.lastPicture), "10:11:21.250");
  EXPECT_EQ(parser.frameRate, 10);
  // Frame entries: the event camera time plus 100 ms steps, running on across the files.
  ASSERT_EQ(parser.GetFrameCount(0), 3);
  // The picture without a camera time is not delivered, yet it still has a frame entry: two
  // entries here against one delivered picture from this file.
  ASSERT_EQ(parser.GetFrameCount(1), 2);
  EXPECT_EQ(parser.GetFrameCount(2), 0);
  EXPECT_EQ(parser.GetFrameCount(-1), 0);
  // k is not reset between the files. The first entry is already one step on, at 100 ms, and the
  // fifth is at 500 ms.
  int k = 0;
  for (int file = 0; file < 2; ++file)
    for (int frame = 0; frame < parser.GetFrameCount(file); ++frame) {
      CParser::FrameEntry entry;
      ASSERT_TRUE(parser.GetFrame(file, frame, entry));
      ++k;
      // These times come from the frame rate and not from TimStamp, so the third entry is
      // 10:11:12.300 although its picture was delivered as 10:11:20.000. The third member is the
      // day of the week, which stays 0 although the text says Wed.
      EXPECT_EQ(entry.time, (SYSTEMTIME{2010, 5, 0, 12, 10, 11, 12, std::uint16_t(k * 100)})) << k;
    }
  // Preset values show that a failed GetFrame leaves the caller's entry alone. Frame 3 is one past
  // the end of the first file, and file 2 is one past the last file.
  CParser::FrameEntry untouched{1, 2, {}};
  EXPECT_FALSE(parser.GetFrame(0, 3, untouched));
  EXPECT_FALSE(parser.GetFrame(2, 0, untouched));
  EXPECT_EQ(untouched.position, 1u);
  // Both start at -1 so that the zeros below must have been written by GetStreamInfo.
  int s1 = -1, s2 = -1;
  parser.GetStreamInfo(s1, s2);
  EXPECT_EQ(s1, 0);
  EXPECT_EQ(s2, 0);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.dat", "b.dat"}));  // JPEG files stay as they are
}

TEST_F(ParserTest, FrameRatesOfTheFirstFrame) {
  const auto jpegs = MakeJpegs(1);
  // A FrmRate near the start of the first frame's text wins over the rate in the file header.
  // Behind 300 filler bytes it has no effect and the header's 10 gives steps of 100 ms. A rate of
  // 0 must not lead to a division; the entries then stay at the event time.
  const struct {
    const char* name;
    std::string text;
    std::uint32_t rate;
    int firstMs;
    int secondSecond;  // second of the tenth / fifteenth... entry
  } cases[] = {
      {"FrmRate 15 inside the first 256 bytes", Headers("2010-05-12 Wed 10:11:12", 0, 0, 15), 10, 66, 0},
      {"FrmRate 15 outside them", Headers("2010-05-12 Wed 10:11:12", 0) + std::string(300, 'x') + "FrmRate: 15\r\n", 10, 100, 0},
      {"rate 0: no step", Headers("2010-05-12 Wed 10:11:12", 0), 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSncfFile f;
    f.rate = c.rate;
    f.frames.assign(3, WithComment(jpegs[0], c.text));
    CParser parser;
    ASSERT_TRUE(Parse(parser, {Save("rate.dat", f)}));
    CParser::FrameEntry entry;
    ASSERT_TRUE(parser.GetFrame(0, 0, entry));
    EXPECT_EQ(entry.time.wMilliseconds, c.firstMs);
    EXPECT_EQ(entry.time.wSecond, 12);
    ASSERT_TRUE(parser.GetFrame(0, 2, entry));
    // The third entry is 3 * 1000 / 15 = 200 ms, not three times the rounded step, 3 * 66 = 198.
    // Rounding errors must not add up from entry to entry.
    EXPECT_EQ(entry.time.wMilliseconds, c.firstMs == 66 ? 200 : c.firstMs * 3);
  }
}

TEST_F(ParserTest, Mpeg4EventIsDecodedAndItsFileReplaced) {
  const CMpeg4Clip clip = MakeMpeg4(6);
  ASSERT_EQ(clip.frames.size(), 6u);
  const std::string camTim = "2010-05-12 Wed 10:11:12";
  CSncfFile f;
  f.codec = "mpeg";
  f.audh = true;
  f.eventText = camTim;
  // One chunk may hold several pictures, each with its own text headers. Six pictures are
  // therefore expected from five chunks, with 12000 and 12100 timed separately.
  Bytes twoPictures = WithUserData(clip.frames[3], Headers(camTim, 12000, 1));
  const Bytes fourth = WithUserData(clip.frames[4], Headers(camTim, 12100, 0));
  twoPictures.insert(twoPictures.end(), fourth.begin(), fourth.end());
  f.frames = {WithUserData(clip.frames[0], Headers(camTim, 10000)),  // with the sequence header: one piece
              WithUserData(clip.frames[1], Headers(camTim, 11500)),  // 1500 above the base
              WithUserData(clip.frames[2], Headers(camTim, 9000)),   // 1000 below: the counter wrapped
              twoPictures,                                            // two pieces, two pictures
              WithUserData(clip.frames[5], Headers(camTim, 12500, 1))};
  const std::wstring path = Save("clip.dat", f);
  CParser parser;
  ASSERT_TRUE(Parse(parser, {path}));
  EXPECT_EQ(parser.pictureCount, 6);
  const auto pictures = Pictures();
  ASSERT_EQ(pictures.size(), 6u);
  // The base stays at 10000 throughout: 11500 gives 1.5 s and 12000 gives 2 s, even after the
  // wrapped value. Unlike in the JPEG test, a lower TimStamp does not move the base.
  const char* times[] = {"10:11:12.000", "10:11:13.500", "03:13:58.296", "10:11:14.000", "10:11:14.100", "10:11:14.500"};
  const std::string m4v = (m_folder / "clip.m4v").string();
  // The untouched ffmpeg stream is the reference for the pixels. It lies in the watched folder, so
  // it and the JPEG files below appear in the folder listing later.
  media_test::WriteFile(m4v, clip.stream);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Time(pictures[i].binary->GetTimeStamp()), times[i]);
    const std::string jpeg = (m_folder / ("p" + std::to_string(i) + ".jpg")).string();
    media_test::WriteFile(jpeg, KestraTest::BytesOf(*pictures[i].binary));
    // The delivered JPEG is a lossy re-encoding, so the pixels are compared by closeness and not
    // for equality. Psnr returns -1 when the sizes differ, so a picture of the wrong dimensions
    // fails here too.
    EXPECT_GE(Psnr(FfmpegBgr(jpeg, "jpeg_pipe"), FfmpegBgr(m4v, "m4v", int(i))), 35.0);
  }
  // 9000 - 10000 as a 32-bit counter: 4294966296 ms = 4294966 s (49 days, 17:02:46) + 296 ms.
  KestraLib::CTimeStamp wrapped = pictures[2].binary->GetTimeStamp();
  // The time text above has no date and would miss the 49 whole days, so the full seconds are
  // compared as well.
  EXPECT_EQ(KestraLib::CTimeStamp(2010, 5, 12, 10, 11, 12, 0).GetTime() + 4294966, wrapped.GetTime());
  EXPECT_EQ(TimeOf(parser.firstPicture), "10:11:12.000");
  // The flags run 0, 0, 0, 1, 0, 1. The first rise sets the event picture, and the second one at
  // 10:11:14.500 leaves it there.
  EXPECT_EQ(TimeOf(parser.eventPicture), "10:11:14.000");
  EXPECT_EQ(TimeOf(parser.lastPicture), "10:11:14.500");
  EXPECT_EQ(parser.GetFrameCount(0), 0);

  // The file is now the 252-byte container, and no temporary is left.
  const Bytes replaced = KestraTest::CTestFolder::Read(m_folder / "clip.dat");
  // The file on disk has been replaced by now, so the original bytes are written again from f to
  // take the texts from.
  const Bytes source = WriteSncf(f);
  ASSERT_EQ(replaced.size(), 252u);
  Bytes expected;
  // The sizes follow from the layout: 244 is 252 less the 8 bytes of the RIFF header, and 212 is 4
  // for "hdrl", 8 + 176 for "snch" and 8 + 16 for "movh".
  PutCode(expected, "RIFF"); Put32(expected, 244); PutCode(expected, "SNCF"); PutCode(expected, "LIST");
  Put32(expected, 212); PutCode(expected, "hdrl"); PutCode(expected, "snch"); Put32(expected, 176);
  // The second number was 2 in the source, which had an "audh" chunk. The replacement drops that
  // chunk, so 1 is expected.
  Put32(expected, 7); Put32(expected, 1); Put32(expected, 8); Put32(expected, 9);
  expected.insert(expected.end(), source.begin() + 48, source.begin() + 208);  // the five texts
  PutCode(expected, "movh"); Put32(expected, 16); PutCode(expected, "jpeg"); Put32(expected, 160);
  Put32(expected, 120); Put32(expected, 10); PutCode(expected, "LIST"); Put32(expected, 4);
  PutCode(expected, "movi"); PutCode(expected, "idx1"); Put32(expected, 0);
  EXPECT_EQ(replaced, expected);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"clip.dat", "clip.m4v", "p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg",
                                                      "p4.jpg", "p5.jpg"}));
  // The replacement must itself be acceptable input: Parse succeeds on it and finds no frames and
  // no pictures.
  CParser again;
  ASSERT_TRUE(Parse(again, {path}));
  EXPECT_EQ(again.GetFrameCount(0), 0);
  EXPECT_EQ(again.pictureCount, 0);
}

TEST_F(ParserTest, Mpeg4EventOfTwoFiles) {
  // Two files, each its own stream (with and without "audh"); the times run on across them and
  // both files are replaced.
  const std::string camTim = "2010-05-12 Wed 10:11:12";
  CSncfFile first, second;
  first.codec = second.codec = "mpeg";
  second.audh = true;
  const CMpeg4Clip a = MakeMpeg4(2), b = MakeMpeg4(2);
  // TimStamp 100 is the base for both files, so 300 at the start of the second file gives 200 ms.
  // The alarm flag also carries over: 0 at the end of the first file and 1 here make this the
  // event picture.
  first.frames = {WithUserData(a.frames[0], Headers(camTim, 100)), WithUserData(a.frames[1], Headers(camTim, 200))};
  second.frames = {WithUserData(b.frames[0], Headers(camTim, 300, 1)), WithUserData(b.frames[1], Headers(camTim, 400))};
  CParser parser;
  ASSERT_TRUE(Parse(parser, {Save("a.dat", first), Save("b.dat", second)}));
  EXPECT_EQ(parser.pictureCount, 4);
  std::vector<std::string> times;
  for (const auto& r : Pictures()) times.push_back(Time(r.binary->GetTimeStamp()));
  EXPECT_EQ(times, (std::vector<std::string>{"10:11:12.000", "10:11:12.100", "10:11:12.200", "10:11:12.300"}));
  EXPECT_EQ(TimeOf(parser.eventPicture), "10:11:12.200");
  EXPECT_EQ(parser.GetFrameCount(0), 0);
  EXPECT_EQ(parser.GetFrameCount(1), 0);
  EXPECT_EQ(KestraTest::CTestFolder::Read(m_folder / "a.dat").size(), 252u);
  EXPECT_EQ(KestraTest::CTestFolder::Read(m_folder / "b.dat").size(), 252u);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.dat", "b.dat"}));
}

TEST_F(ParserTest, FirstFrameOfALaterFileSetsTheEventCameraTime) {
  const auto jpegs = MakeJpegs(2);
  CSncfFile empty, later;
  later.frames = {WithComment(jpegs[0], Headers("2011-06-07 Tue 08:09:10", 0)),
                  WithComment(jpegs[1], Headers("2011-06-07 Tue 08:09:11", 1000))};
  CParser parser;
  ASSERT_TRUE(Parse(parser, {Save("a.dat", empty), Save("b.dat", later)}));
  CParser::FrameEntry entry;
  ASSERT_TRUE(parser.GetFrame(1, 1, entry));
  // The empty file adds no step, so the second frame is at 2 * 100 = 200 ms. The seconds are 10,
  // from the first frame's camera time, not 11 from its own.
  EXPECT_EQ(entry.time, (SYSTEMTIME{2011, 6, 0, 7, 8, 9, 10, 200}));
}

TEST_F(ParserTest, RefusedInput) {
  CParser parser;
  EXPECT_FALSE(parser.Parse(nullptr, 1));
  const std::wstring none[] = {m_folder.Wide("absent.dat")};
  EXPECT_FALSE(parser.Parse(none, 0));
  EXPECT_FALSE(Parse(parser, {m_folder.Wide("absent.dat")}));
  // The link points to a file outside the folder. Parse returns false and leaves the link in
  // place.
  std::filesystem::create_symlink("/etc/hostname", m_folder / "link.dat");
  EXPECT_FALSE(Parse(parser, {m_folder.Wide("link.dat")}));
  EXPECT_TRUE(Pictures().empty());
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"link.dat"}));
}

TEST_F(ParserTest, EveryPrefixAndCorruptFieldStaysInsideTheFile) {
  const auto jpegs = MakeJpegs(2);
  const CMpeg4Clip clip = MakeMpeg4(2);
  CSncfFile j;
  j.audh = true;
  // The second text ends right after its label, so the search for a value runs straight into the
  // JPEG data.
  j.frames = {WithComment(jpegs[0], Headers("2010-05-12 Wed 10:11:12", 10)), WithComment(jpegs[1], "CamTim: ")};
  CSncfFile m;
  m.codec = "mpeg";
  m.frames = {WithUserData(clip.frames[0], Headers("2010-05-12 Wed 10:11:12", 10)),
              WithUserData(clip.frames[1], Headers("2010-05-12 Wed 10:11:12", 20))};
  for (const CSncfFile* f : {&j, &m}) {
    const Bytes whole = WriteSncf(*f);
    const auto path = m_folder / "cut.dat";
    // Every prefix through the header list and the index; every 97th in between.
    for (std::size_t n = 0; n <= whole.size(); n += (n < 300 || n + 80 >= whole.size() ? 1 : 97)) {
      // The file is written anew for each call, because a successful parse of the MPEG-4 event
      // replaces it. Length 0 gives an empty file.
      KestraTest::CTestFolder::Write(path, Bytes(whole.begin(), whole.begin() + long(n)));
      CParser parser;
      // The result is ignored, since some cut files may still parse. What counts is that each call
      // returns.
      Parse(parser, {m_folder.Wide("cut.dat")});
    }
    // One field at a time set to a large value: the sizes and offsets of the chunks and the index.
    std::vector<std::size_t> fields{4, 16, 28, 212};
    // After "idx1" and "audh" the next four bytes are the chunk's size; after "movi" they are the
    // first frame's chunk code.
    for (std::size_t at = 220; at + 4 <= whole.size(); ++at)
      if (std::string(whole.begin() + long(at), whole.begin() + long(at) + 4) == "idx1" ||
          std::string(whole.begin() + long(at), whole.begin() + long(at) + 4) == "movi" ||
          std::string(whole.begin() + long(at), whole.begin() + long(at) + 4) == "audh")
        fields.push_back(at + 4);
    // The last 24 bytes are the two frames' index entries: code, offset and size, 12 bytes each.
    for (std::size_t at = whole.size() - 24; at < whole.size(); at += 4) fields.push_back(at);
    // 0xFFFFFFFF makes 32-bit sums wrap (plus 8 gives 7), 0x7FFFFFF0 is huge but positive when
    // signed, and 3 is smaller than a chunk code.
    for (std::size_t at : fields)
      for (std::uint32_t value : {0xFFFFFFFFu, 0x7FFFFFF0u, 0u, 3u}) {
        Bytes bad = whole;
        if (at + 4 > bad.size()) continue;
        for (int i = 0; i < 4; ++i) bad[at + i] = std::uint8_t(value >> (8 * i));
        KestraTest::CTestFolder::Write(path, bad);
        CParser parser;
        Parse(parser, {m_folder.Wide("cut.dat")});
      }
  }
  SUCCEED();
}

class SonyLoopTest : public CEventFeedTest {};

TEST_F(SonyLoopTest, GroupOfTwoFilesIsOneEvent) {
  const auto jpegs = MakeJpegs(3);
  CSncfFile a, b;
  a.frames = {WithComment(jpegs[0], Headers("2010-05-12 Wed 10:11:12", 100)),
              WithComment(jpegs[1], Headers("2010-05-12 Wed 10:11:12", 300, 1))};
  b.frames = {WithComment(jpegs[2], Headers("2010-05-12 Wed 10:11:12", 900))};
  CSncfFile later = b;
  // The first two names share their six digit pairs and form one group. The third name has another
  // time and becomes the second event.
  KestraTest::CTestFolder::Write(m_folder / "120512101112_1.dat", WriteSncf(a));
  KestraTest::CTestFolder::Write(m_folder / "120512101112_2.dat", WriteSncf(b));
  KestraTest::CTestFolder::Write(m_folder / "120512101500_1.dat", WriteSncf(later));
  for (const char* name : {"120512101112_1.dat", "120512101112_2.dat", "120512101500_1.dat"}) Age(m_folder / name, 60);
  auto keys = DefaultKeys();
  Start({{L"regex", LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}_{\d+}\.dat$)"}, {L"type", L"Sony"}}, Config(keys));
  ASSERT_TRUE(WaitForEvents(2));
  Stop();
  // Times run on across the group: base 100, then 300 and 900 give .200 and .800. The second event
  // starts a new base, so the same TimStamp 900 is now .000. Without any alarm its event time is
  // that of its first picture.
  EXPECT_EQ(Log(), (Lines{"start", "new", "pic 1 10:11:12.000 " + std::string(a.frames[0].begin(), a.frames[0].begin() + 40).substr(0, 40),
                          "pic 1 10:11:12.200 " + std::string(a.frames[1].begin(), a.frames[1].begin() + 40),
                          "pic 1 10:11:12.800 " + std::string(b.frames[0].begin(), b.frames[0].begin() + 40),
                          "info 1 event 10:11:12.200 first 10:11:12.000 last 10:11:12.800", "new",
                          "pic 2 10:11:12.000 " + std::string(b.frames[0].begin(), b.frames[0].begin() + 40),
                          "info 2 event 10:11:12.000 first 10:11:12.000 last 10:11:12.000"}));
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(SonyLoopTest, GroupWithAFileStillBeingWrittenWaits) {
  const auto jpegs = MakeJpegs(2);
  CSncfFile a, b;
  a.frames = {WithComment(jpegs[0], Headers("2010-05-12 Wed 10:11:12", 100))};
  b.frames = {WithComment(jpegs[1], Headers("2010-05-12 Wed 10:11:12", 200))};
  const auto first = m_folder / "120512101112_1.dat";
  const auto second = m_folder / "120512101112_2.dat";
  KestraTest::CTestFolder::Write(first, WriteSncf(a));
  Age(first, 60);
  const Bytes rest = WriteSncf(b);
  {
    // The stream stays open until the end of this block. The flush puts the first 100 bytes into
    // the file, so the loop meets a cut file that is still held by its writer.
    std::ofstream writer(second, std::ios::binary);
    writer.write(reinterpret_cast<const char*>(rest.data()), 100);
    writer.flush();
    Age(second, 60);
    Start({{L"regex", LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}_{\d+}\.dat$)"}, {L"type", L"sony"}},
          Config(DefaultKeys()));
    // The event is announced while its second file is still incomplete; the closing EventInfo must
    // wait.
    ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Event, Call::NewEvent, 1, 10s));
    std::this_thread::sleep_for(500ms);  // several passes with the second file held open
    EXPECT_EQ(m_host.Journal().Count(Stream::Event, Call::EventInfo), 0u);
    writer.write(reinterpret_cast<const char*>(rest.data()) + 100, std::streamsize(rest.size() - 100));
  }
  Age(second, 60);
  ASSERT_TRUE(WaitForEvents(1));
  Stop();
  // One picture from each file: the passes made while waiting did not deliver the first file's
  // picture again.
  EXPECT_EQ(m_host.Journal().Count(Stream::Event, Call::Binary), 2u);
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(SonyLoopTest, FolderRemovedWhilePolling) {
  const auto sub = m_folder / "watched";
  std::filesystem::create_directories(sub);
  auto keys = DefaultKeys();
  keys[L"Folder"] = platform::Utf8ToWide(sub.string());
  Start({{L"regex", kSixGroups}, {L"type", L"sony"}}, Config(keys));
  // The folder must not disappear before the loop runs. It is empty, as the non-recursive remove
  // below requires.
  ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Event, Call::ThreadStart, 1, 10s));
  std::filesystem::remove(sub);
  ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Event, Call::ThreadStop, 1, 10s));
  Stop();
  // The loop ended by itself here and logs a stop. In the two-file test above, where Stop ends it,
  // no such entry is expected.
  EXPECT_EQ(Log(), (Lines{"start", "stop line 240"}));
}

}  // namespace
}  // namespace eventtest

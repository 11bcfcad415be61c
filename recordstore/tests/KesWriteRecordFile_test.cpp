// KesWriteRecordFile through the registered RecordStore server: files and memory images of
// both versions compared byte for byte with the fixture writer's, read back through
// KesReadRecordFile and RecordFileParser; the answers of every method; rewriting existing
// files; and write failures (made with a file-size limit).
#include "WriterTestSupport.h"
#include "recordfixture/RecordFileCheck.h"
#include "recordstore/CKesWriteRecordFile224.h"
#include "recordstore/CKesWriteRecordFile340.h"

#include <gtest/gtest.h>

#include <langinfo.h>
#include <sys/resource.h>

#include <csignal>
#include <thread>

namespace {

using namespace recordfixture;
using namespace recordtest;
using platform::CBstr;
using platform::CComPtr;
namespace fs = std::filesystem;

// A tag other than MPEG and H264 falls through to MJPEG, so a new codec in the fixture needs its
// own branch here or its recordings open with the wrong codec.
KES_RECORD_FILE_CODEC_TYPE CodecOf(const std::string& tag) {
  return tag == "MPEG"   ? KES_RECORD_FILE_CODEC_TYPE_MPEG4
         : tag == "H264" ? KES_RECORD_FILE_CODEC_TYPE_H264
                         : KES_RECORD_FILE_CODEC_TYPE_MJPEG;
}

// Local time of the file-name times: a fixed zone without daylight saving.
void UseTokyoTime() {
  // POSIX counts the TZ offset westward from UTC, so JST-9 means nine hours ahead of it. The tzset
  // call makes the C library take up the new value before a test converts a time.
  setenv("TZ", "JST-9", 1);
  tzset();
}

// Writes beyond limit bytes fail (EFBIG) while it lives.
class CFileSizeLimit {
 public:
  // The default action of SIGXFSZ ends the process, so the signal is ignored before the limit goes
  // down; a write past the limit then returns an error that the writer can answer with. Only the
  // soft limit is lowered: an unprivileged process could not raise a lowered hard limit again.
  explicit CFileSizeLimit(rlim_t limit) {
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit next = m_old;
    next.rlim_cur = limit;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &next), 0);
  }
  // Undone in reverse order: the old limit returns first, so there is no moment when the low limit
  // holds while the signal could end the process.
  ~CFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_signal);
  }

 private:
  // The limit and the signal handler belong to the whole process, not to one file. The tests
  // therefore keep this object in a small block around the one call that has to fail.
  rlimit m_old{};
  void (*m_signal)(int);
};

// The names in a folder, to see that no stray file stays behind.
std::vector<std::string> Names(const fs::path& dir) {
  // Directory iteration has no fixed order, so the names are sorted before they are compared with
  // an expected list.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Removing the folder first clears what an earlier run or test left, so a test can compare the
// complete listing of the folder and create files under fixed names. Removing a folder that does
// not exist is no error.
fs::path FreshDir(const std::string& name) {
  const fs::path dir = TestDir() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Sets the layout and leaves everything else at the defaults of RecordFileContent; tests add the
// records and frames they expect on top.
RecordFileContent Content(Layout layout) {
  RecordFileContent content;
  content.layout = layout;
  return content;
}

// Base of the fixtures here. The server is registered once per test suite and the time zone is set
// before each test. A derived fixture that overrides SetUp has to call this one, or its file-name
// times depend on the zone of the machine.
class WriterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterRecordStore(); }
  void SetUp() override { UseTokyoTime(); }
};

// --- Registration --------------------------------------------------------------------------

TEST_F(WriterTest, ClassIsRegisteredWithItsInterfaces) {
  // The object comes from the registered class, so this also covers the path from registration to
  // creation. The refused reader interface shows that QueryInterface does not say yes to
  // everything.
  auto writer = CreateWriter();
  ASSERT_TRUE(writer);
  CComPtr<IKesWriteRecordFile> base;
  CComPtr<IDispatch> dispatch;
  EXPECT_EQ(writer.QueryInterface(base), S_OK);
  EXPECT_EQ(writer.QueryInterface(dispatch), S_OK);
  CComPtr<IKesReadRecordFile> notReader;
  EXPECT_EQ(writer.QueryInterface(notReader), E_NOINTERFACE);

  // The registry is a text file here. It is read whole and searched for single entries, so the
  // order of the entries and other registered classes do not matter.
  std::ifstream file(platform::ComClassRegistryPath());
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[{28FD7AA6-AFD5-43BA-8899-CA4AD9C05236}]"), std::string::npos) << text;
  EXPECT_NE(text.find("ProgID=KestraView.KesWriteRecordFile.1"), std::string::npos);
  EXPECT_NE(text.find("VersionIndependentProgID=KestraView.KesWriteRecordFile"), std::string::npos);
  EXPECT_NE(text.find("Description=KesWriteRecordFile Class"), std::string::npos);
}

// --- Byte identity and round trips ---------------------------------------------------------

struct ContentCase {
  // Used both as the test's name and as the file's name, so it has to be unique and made of
  // letters, digits and underscores, which is what GoogleTest accepts in a parameter name.
  const char* name;
  // A function instead of a finished content: the parameter stays small, and the recordings of
  // several megabytes are built when their test runs, not when the tests are listed.
  RecordFileContent (*make)();
};

RecordFileContent Rich224() { return RichContent(Layout::V224); }
RecordFileContent Rich340() {
  RecordFileContent content = RichContent(Layout::V340);
  // Option records added after the first video frame: among the trailer records.
  content.trailer.push_back(OptionRecord(ConfigBlock({{u"Motion.DecodeParam.sprop-parameter-sets", u"Z0IAKeKQ,aM48gA=="}})));
  // A block of a single byte that is not a configuration block, so option data has to pass through
  // as plain bytes.
  content.trailer.push_back(OptionRecord({0x42}));
  return content;
}
RecordFileContent Rich224H264() { return RichContent(Layout::V224, "H264"); }
RecordFileContent Rich340Mpeg() { return RichContent(Layout::V340, "MPEG"); }
RecordFileContent Empty224() { return Content(Layout::V224); }
RecordFileContent Empty340() { return Content(Layout::V340); }
// Without video the 340 header is written at close, so every option record is in it.
RecordFileContent AudioOnly340() {
  RecordFileContent content = Content(Layout::V340);
  content.header = BasicInfoRecords({u"EVNT", u"m", u"M", u"c", u"20240101120000", u"20240101120001", 320, 240, 7});
  content.header.push_back(OptionRecord({9, 9}));
  // Three frames of 40, 41 and 42 bytes at 0, 100 and 200 ms past noon. The differing lengths make
  // a mixed-up index entry show.
  for (std::uint32_t k = 0; k < 3; ++k) {
    content.streams[1].frames.push_back(Bytes(40 + k, std::uint8_t(k)));
    content.streams[1].times.push_back(MakeFrameTime(2024, 1, 1, 12, 0, 0, 100 * int(k)));
  }
  return content;
}
// Frames across chunk boundaries: streams of several chunks.
RecordFileContent LargeFrames(Layout layout) {
  // Shared by both layouts, so the same sizes go through both writers. Streams 0, 1 and 7 are
  // filled and the ones between stay empty, which puts gaps between the filled streams.
  RecordFileContent content = Content(layout);
  content.header.push_back(OptionRecord(Bytes(20'000, 0x5A)));  // beyond the header's first room
  // Sizes under 4 are raised to 4, so the frames have 999,999, 4, 2,500,000 and 4 bytes. The
  // second one starts one byte short of a million and ends at 1,000,003, so it lies across that
  // mark; the third spans more than two million by itself. The size asked for also serves as the
  // seed, which gives the two 4-byte frames different seeds.
  for (std::size_t size : {999'999u, 2u, 2'500'000u, 1u})
    content.streams[0].frames.push_back(PseudoJpegFrame(std::uint32_t(size), size < 4 ? 4 : size));
  // At 8 bytes a time, 4,800 bytes hold 600 times, and 700 need 5,600, so the slot has to grow
  // while earlier times stay in place. The times run from 13:00:00.005 to 13:11:39.005, one a
  // second. The frames add up to 1,120,700 bytes, past a million as well.
  for (std::uint32_t k = 0; k < 700; ++k) {  // 700 times: past the slot's first 4,800 bytes
    content.streams[1].frames.push_back(Bytes(1'601, std::uint8_t(k)));
    content.streams[1].times.push_back(MakeFrameTime(2024, 1, 1, 13, int(k / 60), int(k % 60), 5));
  }
  // Exactly a million bytes in one frame: the edge case of a size that ends on a round boundary.
  content.streams[7].frames.push_back(Bytes(1'000'000, 0x77));
  return content;
}
RecordFileContent Large224() { return LargeFrames(Layout::V224); }
RecordFileContent Large340() { return LargeFrames(Layout::V340); }

// Runs one body over all recordings in the list below; the parameter carries the layout, and the
// writer's version is derived from it.
class WriterContent : public WriterTest, public testing::WithParamInterface<ContentCase> {};

// Byte identity alone would only show that the writer agrees with the fixture. Reading the file
// back through the parser and the reader shows in addition that both understand those bytes.
TEST_P(WriterContent, FileAndImageAreTheFixtureBytesAndReadBack) {
  const RecordFileContent content = GetParam().make();
  const bool v340 = content.layout == Layout::V340;
  const Bytes expected = BuildRecordFile(content);
  const fs::path path = TestDir() / (std::string(GetParam().name) + ".rec");

  auto writer = CreateWriter(v340);
  // The codec is derived from the content's tag, because the tag is part of the bytes that are
  // compared.
  ASSERT_EQ(OpenFile(writer, path, CodecOf(content.codecTag)), S_OK);
  ASSERT_TRUE(FeedContent(writer, content));
  ASSERT_EQ(writer->closeRecordFile(), S_OK);
  // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would try to print both byte vectors,
  // several megabytes for the large recordings, when they differ.
  EXPECT_TRUE(ReadFileBytes(path) == expected) << "the file differs from the fixture's";

  // The same recording in memory, with the same writer object.
  ASSERT_EQ(OpenMem(writer, CodecOf(content.codecTag)), S_OK);
  ASSERT_TRUE(FeedContent(writer, content));
  // Starts as a failure, so the check below passes only if CloseMem really hands back a success
  // code.
  HRESULT hr = E_FAIL;
  // Reusing the writer matters: anything the closed file recording left behind, such as a frame, a
  // time or an option record, would show up as extra bytes in this image.
  const Bytes image = CloseMem(writer, &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_TRUE(image == expected) << "the image differs from the fixture's";

  EXPECT_TRUE(ParsedRecordFileMatches(path, content));
  EXPECT_TRUE(ReaderAnswersMatch(path, content));
}

// The lambda replaces GoogleTest's running numbers with the recording names, so a failure says
// which recording broke.
INSTANTIATE_TEST_SUITE_P(Recordings, WriterContent,
                         testing::Values(ContentCase{"rich_224", Rich224}, ContentCase{"rich_340", Rich340},
                                         ContentCase{"rich_224_h264", Rich224H264},
                                         ContentCase{"rich_340_mpeg", Rich340Mpeg},
                                         ContentCase{"empty_224", Empty224}, ContentCase{"empty_340", Empty340},
                                         ContentCase{"audio_only_340", AudioOnly340},
                                         ContentCase{"large_224", Large224}, ContentCase{"large_340", Large340}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pins the smallest useful file by hand, without the fixture writer: 44 bytes before the first
// frame, 100 bytes of frame and an 8-byte index entry make 152. An error shared by writer and
// fixture would still be caught here.
TEST_F(WriterTest, OneFrameOf100BytesGivesThe152ByteFile) {
  auto writer = CreateWriter();
  const fs::path path = TestDir() / "one.rec";
  ASSERT_EQ(OpenFile(writer, path), S_OK);
  ASSERT_EQ(AppendFrame(writer, Bytes(100, 0xAB)), S_OK);
  ASSERT_EQ(writer->closeRecordFile(), S_OK);
  const Bytes file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), 152u);
  // The length 8 is given because the tag ends in a zero byte, which a string built from the bare
  // literal would lose.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), std::string("JPEG224\0", 8));
  EXPECT_EQ(file[8], 0);       // H = 0
  EXPECT_EQ(file[12], 1);      // one frame of stream 0
  // The index entry is two little-endian 32-bit numbers, the frame's offset in the file (44) and
  // its length (100). The last check confirms that the frame's first byte really is at that
  // offset.
  EXPECT_EQ(Bytes(file.end() - 8, file.end()), (Bytes{44, 0, 0, 0, 100, 0, 0, 0}));
  EXPECT_EQ(file[44], 0xAB);
}

TEST_F(WriterTest, NewWriterWrites224UntilSetFileVer340) {
  auto writer = CreateWriter();
  // Records one small frame under the given name and returns bytes 4 to 6 of the file, the digits
  // in a tag such as JPEG224. It uses the same writer each time, so it shows which version the
  // writer holds at that moment.
  auto versionOf = [&](const char* name) {
    const fs::path path = TestDir() / name;
    EXPECT_EQ(OpenFile(writer, path), S_OK);
    EXPECT_EQ(AppendFrame(writer, Bytes(10, 1)), S_OK);
    EXPECT_EQ(writer->closeRecordFile(), S_OK);
    const Bytes file = ReadFileBytes(path);
    return std::string(file.begin() + 4, file.begin() + 7);
  };
  EXPECT_EQ(versionOf("a.rec"), "224");
  ASSERT_EQ(writer->setFileVer340(), S_OK);
  EXPECT_EQ(versionOf("b.rec"), "340");
  // No version call comes before this one: the chosen version outlasts a close and applies to the
  // next recording too.
  EXPECT_EQ(versionOf("c.rec"), "340");
  ASSERT_EQ(writer->setFileVer224(), S_OK);
  EXPECT_EQ(versionOf("d.rec"), "224");
}

TEST_F(WriterTest, SwitchingVersionDropsTheOpenRecording) {
  auto writer = CreateWriter();
  ASSERT_EQ(OpenFile(writer, TestDir() / "dropped.rec"), S_OK);
  ASSERT_EQ(AppendFrame(writer, Bytes(10, 1)), S_OK);
  ASSERT_EQ(writer->setFileVer340(), S_OK);
  // After the switch there is no recording to close. Had the open one been carried over to the 340
  // version, this close would succeed and leave a file.
  EXPECT_EQ(writer->closeRecordFile(), kWriterNotOpen);
  EXPECT_FALSE(fs::exists(TestDir() / "dropped.rec"));  // the 224 writer had written nothing
}

// --- Answers of the methods ----------------------------------------------------------------

class EachVersion : public WriterTest, public testing::WithParamInterface<bool> {
 protected:
  // The parameter is true for 340. The folder is emptied before each test, so tests can use fixed
  // file names and check for files that must not exist.
  void SetUp() override {
    WriterTest::SetUp();
    dir_ = FreshDir(GetParam() ? "v340" : "v224");
  }
  CComPtr<IKesWriteRecordFileEx> Writer() { return CreateWriter(GetParam()); }
  fs::path dir_;  // a folder of the test's own
};

// Covers the state before the first open. The arguments are valid ones, so the answer can only
// come from the missing recording and not from the argument checks.
TEST_P(EachVersion, EveryRecordingMethodNeedsAnOpenRecording) {
  auto writer = Writer();
  Bytes data(8, 1);
  CBstr text(std::wstring(L"x"));
  CBstr time(std::wstring(L"20240101120000000"));
  EXPECT_EQ(writer->setBasicInfo(text, text, text, text, text, text, 1, 2, 3), kWriterNotOpen);
  EXPECT_EQ(writer->appendOptionInfo(data.data(), 8), kWriterNotOpen);
  EXPECT_EQ(writer->appendFrame(data.data(), 8, KES_RECORD_FILE_FRAME_TYPE_VIDEO), kWriterNotOpen);
  EXPECT_EQ(writer->appendFrameWithTime(data.data(), 8, KES_RECORD_FILE_FRAME_TYPE_VIDEO, time), kWriterNotOpen);
  EXPECT_EQ(writer->closeRecordFile(), kWriterNotOpen);
  // closeRecordMem without a recording touches nothing.
  ULONG handle = 77, size = 88;
  // The out values start as 77 and 88, so a method that cleared them before checking its state
  // would be noticed.
  EXPECT_EQ(writer->closeRecordMem(&handle, &size), kWriterNotOpen);
  EXPECT_EQ(handle, 77u);
  EXPECT_EQ(size, 88u);
  // Nothing to add: S_OK, open or not.
  EXPECT_EQ(writer->appendFrame(data.data(), 0, KES_RECORD_FILE_FRAME_TYPE_VIDEO), S_OK);
  // A null pointer is fine as long as the length is zero: the length is looked at before both the
  // pointer and the state. With a length above zero, null is refused, as BadFramesAreRefused
  // shows.
  EXPECT_EQ(writer->appendFrame(nullptr, 0, KES_RECORD_FILE_FRAME_TYPE_VIDEO), S_OK);
  EXPECT_EQ(writer->appendOptionInfo(nullptr, 0), S_OK);
}

TEST_P(EachVersion, RefusedOpenArgumentsChangeNothing) {
  auto writer = Writer();
  const fs::path path = dir_ / "kept.rec";
  // A recording with one frame is open before the bad calls start. An open that reset its state
  // first and checked its arguments later would lose this frame or its path.
  ASSERT_EQ(OpenFile(writer, path), S_OK);
  ASSERT_EQ(AppendFrame(writer, Bytes(30, 3)), S_OK);

  CBstr empty(std::wstring(L""));
  CBstr good(Wide(dir_ / "other.rec"));
  CBstr noFolderPart(std::wstring(L"bare.rec"));
  CBstr missingFolder(Wide(TestDir() / "no-such-folder" / "x.rec"));
  // Null and empty paths get the same answer. A path that is there but names no existing folder
  // gets a different one, further down, so callers can tell the two apart.
  EXPECT_EQ(writer->openRecordFile(nullptr, KES_RECORD_FILE_CODEC_TYPE_MJPEG), kWriterBadArgument);
  EXPECT_EQ(writer->openRecordFile(empty, KES_RECORD_FILE_CODEC_TYPE_MJPEG), kWriterBadArgument);
  for (int codec : {0, 4, 5, -1})  // no codec tag for these
    EXPECT_EQ(writer->openRecordFile(good, KES_RECORD_FILE_CODEC_TYPE(codec)), kWriterBadArgument) << codec;
  // A bare file name is not taken as relative to the current folder; it is refused in the same way
  // as a folder that does not exist.
  EXPECT_EQ(writer->openRecordFile(noFolderPart, KES_RECORD_FILE_CODEC_TYPE_MJPEG), kWriterNoFolder);
  EXPECT_EQ(writer->openRecordFile(missingFolder, KES_RECORD_FILE_CODEC_TYPE_MJPEG), kWriterNoFolder);
  // The in-memory open checks the codec by the same rule, so it must not drop the open file
  // recording either.
  EXPECT_EQ(writer->openRecordMem(good, KES_RECORD_FILE_CODEC_TYPE(4)), kWriterBadArgument);
  EXPECT_FALSE(fs::exists(dir_ / "other.rec"));

  // The recording is still open on its file.
  ASSERT_EQ(writer->closeRecordFile(), S_OK);
  RecordFileContent content = Content(GetParam() ? Layout::V340 : Layout::V224);
  content.streams[0].frames.push_back(Bytes(30, 3));
  EXPECT_EQ(ReadFileBytes(path), BuildRecordFile(content));
}

TEST_P(EachVersion, BadFramesAreRefused) {
  auto writer = Writer();
  ASSERT_EQ(OpenMem(writer), S_OK);
  Bytes data(8, 1);
  CBstr time(std::wstring(L"20240101120000000"));
  // There are eight streams, 0 to 7, so 8 is the first number past the end. The -1 catches a range
  // check that tests only the upper bound.
  for (int type : {8, 9, 10, -1}) {
    EXPECT_EQ(writer->appendFrame(data.data(), 8, Type(type)), kWriterBadArgument) << type;
    EXPECT_EQ(writer->appendFrameWithTime(data.data(), 8, Type(type), time), kWriterBadArgument) << type;
  }
  EXPECT_EQ(writer->appendFrame(nullptr, 8, KES_RECORD_FILE_FRAME_TYPE_VIDEO), kWriterBadArgument);
  // Unlike appendFrame, the method with a time refuses a null pointer even when the length is
  // zero. With a valid pointer and no bytes, as in the next call, it answers S_OK and adds neither
  // a frame nor a time.
  EXPECT_EQ(writer->appendFrameWithTime(nullptr, 0, KES_RECORD_FILE_FRAME_TYPE_VIDEO, time), kWriterBadArgument);
  EXPECT_EQ(writer->appendFrameWithTime(data.data(), 0, KES_RECORD_FILE_FRAME_TYPE_VIDEO, time), S_OK);
  EXPECT_EQ(writer->appendOptionInfo(nullptr, 4), kWriterBadArgument);
  HRESULT hr = E_FAIL;
  const Bytes image = CloseMem(writer, &hr);
  ASSERT_EQ(hr, S_OK);
  // The image has to equal that of an untouched recording, so none of the refused calls left a
  // frame, a time or an option record.
  EXPECT_EQ(image, BuildRecordFile(Content(GetParam() ? Layout::V340 : Layout::V224)));  // nothing was added
}

// An invalid time keeps the frame and its place among the stream's times: 8 zero bytes,
// which readers take as no time for that frame only.
TEST_P(EachVersion, InvalidTimeTextKeepsTheOtherFramesTimes) {
  auto writer = Writer();
  // The name carries a start and an end time, 12:00:00 and 12:00:59. The reader needs them to work
  // out a time for a frame that has none of its own.
  const fs::path path = dir_ / "20240101120000_20240101120059.rec";
  ASSERT_EQ(OpenFile(writer, path), S_OK);
  ASSERT_EQ(AppendFrameWithTime(writer, PseudoJpegFrame(0, 50), 0, L"20240301080000000"), S_OK);
  // Hour 25 makes the time invalid. The call reports it, yet the frame is stored: an error from
  // this method does not mean that the frame is missing, so a caller that repeated the call would
  // add it twice.
  ASSERT_EQ(AppendFrameWithTime(writer, PseudoJpegFrame(1, 50), 0, L"20240301250000000"), kWriterBadArgument);
  ASSERT_EQ(AppendFrameWithTime(writer, PseudoJpegFrame(2, 50), 0, L"20240301080000200"), S_OK);
  ASSERT_EQ(writer->closeRecordFile(), S_OK);

  RecordFileParser parser;
  ASSERT_EQ(parser.Open(Wide(path)), 0u);
  ASSERT_EQ(parser.FrameCount(0), 3u);
  // The entry must exist and be zero. Were it left out, the third frame's time would move up to
  // place 1 and belong to the wrong frame.
  const auto zero = parser.GetFrameTime(0, 1);
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->msOfDay, 0u);
  EXPECT_EQ(zero->date, 0u);
  parser.Close();

  auto reader = CreateReader();
  ASSERT_EQ(Open(reader, path), S_OK);
  // For frame 1 the step is 59,000 ms / 3 = 19,666 ms with the fraction dropped, which gives
  // 12:00:19.666. The stored times are in March and the file name is in January, so the source of
  // a time can be seen from its date.
  std::vector<std::wstring> times;
  for (ULONG k = 0; k < 3; ++k) {
    auto stream = NewStream();
    IStream* raw = stream.Get();
    CBstr time;
    ULONG result = 0;
    ASSERT_EQ(reader->getFrameData(k, KES_RECORD_FILE_FRAME_TYPE_VIDEO, &raw, time.Receive(), &result), S_OK);
    // Read from the stream that was handed in, so the reader has to fill the caller's stream and
    // not put another in its place.
    EXPECT_EQ(StreamBytes(stream), PseudoJpegFrame(k, 50));
    times.push_back(time.ToWide());
  }
  // Frame 1 falls back to the file-name time (59 s over 3 frames); the others keep theirs.
  EXPECT_EQ(times, (std::vector<std::wstring>{L"20240301080000000", L"20240101120019666", L"20240301080000200"}));
}

// Mixes the two kinds of header record and sends each twice. A writer that gathered the options
// apart from the basic information, or replaced the first basic information with the second, would
// fail the byte comparison.
TEST_P(EachVersion, BasicInformationAndOptionsKeepTheirOrderAndRepeat) {
  auto writer = Writer();
  const fs::path path = dir_ / "order.rec";
  ASSERT_EQ(OpenFile(writer, path), S_OK);
  ASSERT_EQ(AppendOption(writer, {1}), S_OK);
  CBstr type(std::wstring(L"EVNT")), maker(std::wstring(L"\u30E1\u30FC\u30AB\u30FC")), empty;
  ASSERT_EQ(writer->setBasicInfo(type, maker, empty, empty, empty, empty, 640, 480, 5), S_OK);
  ASSERT_EQ(AppendOption(writer, {2}), S_OK);
  CBstr other(std::wstring(L"BSIC"));
  ASSERT_EQ(writer->setBasicInfo(other, other, other, other, other, other, 1, 2, 3), S_OK);
  ASSERT_EQ(writer->closeRecordFile(), S_OK);

  RecordFileContent content = Content(GetParam() ? Layout::V340 : Layout::V224);
  content.header.push_back(OptionRecord({1}));
  for (Record& r : BasicInfoRecords({u"EVNT", u"\u30E1\u30FC\u30AB\u30FC", u"", u"", u"", u"", 640, 480, 5}))
    content.header.push_back(r);
  content.header.push_back(OptionRecord({2}));
  for (Record& r : BasicInfoRecords({u"BSIC", u"BSIC", u"BSIC", u"BSIC", u"BSIC", u"BSIC", 1, 2, 3}))
    content.header.push_back(r);
  EXPECT_EQ(ReadFileBytes(path), BuildRecordFile(content));
  EXPECT_TRUE(ReaderAnswersMatch(path, content));  // the first basic information counts
}

TEST_P(EachVersion, NoProcessLocaleIsSet) {
  // Copied into a string at once, because a later nl_langinfo call may overwrite the buffer it
  // returned.
  const std::string codeset = nl_langinfo(CODESET);
  auto writer = Writer();
  ASSERT_EQ(OpenMem(writer), S_OK);
  CBstr maker(std::wstring(L"\u30AB\u30E1\u30E9"));
  // Text outside ASCII has to be converted for the file, which is where code might be tempted to
  // call setlocale. That would change the whole host process, including its number formatting,
  // hence the decimal point check at the end.
  ASSERT_EQ(writer->setBasicInfo(maker, maker, maker, maker, maker, maker, 1, 1, 1), S_OK);
  CloseMem(writer);
  ASSERT_EQ(writer->setFileVer340(), S_OK);
  EXPECT_EQ(nl_langinfo(CODESET), codeset);
  EXPECT_STREQ(localeconv()->decimal_point, ".");
}

TEST_P(EachVersion, CallsFromSeveralThreadsAreSerialised) {
  auto writer = Writer();
  ASSERT_EQ(OpenMem(writer), S_OK);
  constexpr int kFrames = 300;
  // One thread per stream. How the threads interleave is open, but the order within a stream is
  // fixed, so the expected content can still be stated stream by stream. A failed call is reported
  // with its frame number and the thread goes on.
  auto append = [&](int type) {
    for (int k = 0; k < kFrames; ++k) {
      // Lengths run from 100 to 106 and the bytes hold the stream number, so a frame that landed
      // in another stream or was torn by a parallel call does not match.
      Bytes frame(100 + k % 7, std::uint8_t(type));
      if (AppendFrameWithTime(writer, frame, type, L"20240101120000000") != S_OK) ADD_FAILURE() << type << "/" << k;
    }
  };
  std::thread video(append, 0), audio(append, 1), other(append, 5);
  // All three threads have to be finished before the close; otherwise late frames would meet a
  // closed recording.
  video.join();
  audio.join();
  other.join();
  HRESULT hr = E_FAIL;
  const Bytes image = CloseMem(writer, &hr);
  ASSERT_EQ(hr, S_OK);
  const fs::path path = dir_ / "threads.rec";
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before the parser opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  RecordFileContent content = Content(GetParam() ? Layout::V340 : Layout::V224);
  for (int type : {0, 1, 5}) {
    for (int k = 0; k < kFrames; ++k) {
      content.streams[type].frames.push_back(Bytes(100 + k % 7, std::uint8_t(type)));
      content.streams[type].times.push_back(MakeFrameTime(2024, 1, 1, 12, 0, 0, 0));
    }
  }
  EXPECT_TRUE(ParsedRecordFileMatches(path, content));
}

INSTANTIATE_TEST_SUITE_P(Versions, EachVersion, testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "v340" : "v224"); });

// --- The 340 writer's header and late records ----------------------------------------------

TEST_F(WriterTest, LateRecordsOfA340RecordingReachTheTrailer) {
  // True selects the 340 version, which writes its header with the first video frame. That frame
  // divides the records of this test into early and late ones.
  auto writer = CreateWriter(true);
  const fs::path path = TestDir() / "late.rec";
  ASSERT_EQ(OpenFile(writer, path), S_OK);
  ASSERT_EQ(AppendOption(writer, {1}), S_OK);
  ASSERT_EQ(AppendFrame(writer, PseudoJpegFrame(1, 80)), S_OK);
  // The header is in the file now: these go among the trailer records.
  ASSERT_EQ(AppendOption(writer, {2}), S_OK);
  CBstr type(std::wstring(L"EVNT")), maker(std::wstring(L"late maker")), empty;
  ASSERT_EQ(writer->setBasicInfo(type, maker, empty, empty, empty, empty, 352, 288, 9), S_OK);
  ASSERT_EQ(AppendOption(writer, {3}), S_OK);
  ASSERT_EQ(writer->closeRecordFile(), S_OK);

  auto reader = CreateReader();
  ASSERT_EQ(Open(reader, path), S_OK);
  ULONG count = 0, width = 0;
  ASSERT_EQ(reader->getOptionInfoCount(&count), S_OK);
  ASSERT_EQ(count, 3u);
  // Record 1 lies in the header, 2 and 3 in the trailer. The reader numbers them in one sequence,
  // header first, so a caller sees the order in which they were added.
  for (ULONG i = 0; i < 3; ++i) {
    auto stream = NewStream();
    IStream* raw = stream.Get();
    ASSERT_EQ(reader->getOptionInfo(i, &raw), S_OK);
    // The braces make a vector of one byte with this value; parentheses would make i + 1 zero
    // bytes.
    EXPECT_EQ(StreamBytes(stream), Bytes{std::uint8_t(i + 1)});
  }
  CBstr got;
  ASSERT_EQ(reader->getMaker(got.Receive()), S_OK);
  // The header holds no basic information in this file, so the answer can only come from the
  // trailer record.
  EXPECT_EQ(got.ToWide(), L"late maker");
  ASSERT_EQ(reader->getWidth(&width), S_OK);
  EXPECT_EQ(width, 352u);
}

// Opening again while recording keeps what was added, also the video frames already written
// to the previous target.
TEST_F(WriterTest, ReopeningA340RecordingKeepsItsVideo) {
  // Five video frames are split over two targets, three before the second open and two after it.
  // The differing lengths, 70 to 74 bytes, make a lost or repeated frame visible in the index.
  auto writer = CreateWriter(true);
  const fs::path first = TestDir() / "first.rec", second = TestDir() / "second.rec";
  RecordFileContent content = Content(Layout::V340);
  for (std::uint32_t k = 0; k < 5; ++k) content.streams[0].frames.push_back(PseudoJpegFrame(k, 70 + k));
  content.streams[1].frames.push_back(Bytes(9, 1));
  content.header.push_back(OptionRecord({1}));
  content.header.push_back(OptionRecord({2}));  // late in the first target, in the second's header
  content.trailer.push_back(OptionRecord({3}));

  ASSERT_EQ(OpenFile(writer, first), S_OK);
  ASSERT_EQ(AppendOption(writer, {1}), S_OK);
  for (std::uint32_t k = 0; k < 3; ++k) ASSERT_EQ(AppendFrame(writer, content.streams[0].frames[k]), S_OK);
  ASSERT_EQ(AppendOption(writer, {2}), S_OK);
  ASSERT_EQ(AppendFrame(writer, Bytes(9, 1), 1), S_OK);
  // No close comes before this open. What was recorded so far moves to the new target, where a
  // fresh header is written; option 2, late for the first file, is therefore a header record in
  // this one, while option 3 comes after that header and goes to the trailer.
  ASSERT_EQ(OpenFile(writer, second), S_OK);
  for (std::uint32_t k = 3; k < 5; ++k) ASSERT_EQ(AppendFrame(writer, content.streams[0].frames[k]), S_OK);
  ASSERT_EQ(AppendOption(writer, {3}), S_OK);
  ASSERT_EQ(writer->closeRecordFile(), S_OK);
  EXPECT_EQ(ReadFileBytes(second), BuildRecordFile(content));

  // And from a file into memory.
  ASSERT_EQ(OpenFile(writer, TestDir() / "third.rec"), S_OK);
  for (std::uint32_t k = 0; k < 2; ++k) ASSERT_EQ(AppendFrame(writer, content.streams[0].frames[k]), S_OK);
  ASSERT_EQ(OpenMem(writer), S_OK);
  RecordFileContent two = Content(Layout::V340);
  // Two frames and no option records: the close of the second file ended that recording, so
  // nothing from it may reappear in this one.
  two.streams[0].frames.assign(content.streams[0].frames.begin(), content.streams[0].frames.begin() + 2);
  EXPECT_EQ(CloseMem(writer), BuildRecordFile(two));
}

TEST_F(WriterTest, A340WriterThatCannotCreateItsFileStaysClosed) {
  auto writer = CreateWriter(true);
  // With its extension the name has 304 characters, more than the 255 that common file systems
  // allow. The folder exists, so the folder check passes and the failure comes from creating the
  // file.
  const fs::path tooLong = TestDir() / (std::string(300, 'n') + ".rec");
  EXPECT_EQ(OpenFile(writer, tooLong), kWriterCannotCreate);
  // The failed open must not leave a half-open state, in which frames would be accepted without a
  // file to go to.
  EXPECT_EQ(AppendFrame(writer, Bytes(10, 1)), kWriterNotOpen);
  EXPECT_EQ(AppendOption(writer, {1}), kWriterNotOpen);
  EXPECT_EQ(writer->closeRecordFile(), kWriterNotOpen);
  // A later open works as usual.
  const fs::path path = TestDir() / "after.rec";
  ASSERT_EQ(OpenFile(writer, path), S_OK);
  ASSERT_EQ(AppendFrame(writer, Bytes(10, 1)), S_OK);
  ASSERT_EQ(writer->closeRecordFile(), S_OK);
  RecordFileContent content = Content(Layout::V340);
  content.streams[0].frames.push_back(Bytes(10, 1));
  EXPECT_EQ(ReadFileBytes(path), BuildRecordFile(content));
}

// A link that leads nowhere, left at the name of a new recording, is never followed: the 340
// writer, which creates its file at the open, refuses the name; the 224 writer, which creates
// it at the close, replaces the link with the recording.
TEST_F(WriterTest, ALinkAtANewRecordingsNameIsNotFollowed) {
  for (bool version340 : {false, true}) {
    SCOPED_TRACE(version340 ? "340" : "224");
    // Made anew for each version: after the 224 pass the name belongs to a regular file, and
    // creating the link again would throw.
    const fs::path dir = FreshDir("dangling");
    const fs::path path = dir / "new.rec", nowhere = dir / "nowhere";
    // The target does not exist, so a check that follows links sees no file here and takes the
    // name for a new recording.
    fs::create_symlink(nowhere, path);
    auto writer = CreateWriter(version340);
    const HRESULT opened = OpenFile(writer, path);
    if (version340) {
      EXPECT_EQ(opened, kWriterCannotCreate);
      // The refusal also leaves the link as it was; the writer does not clear the name for itself.
      EXPECT_TRUE(fs::is_symlink(path));
    } else {
      ASSERT_EQ(opened, S_OK);
      ASSERT_EQ(AppendFrame(writer, Bytes(10, 1)), S_OK);
      ASSERT_EQ(writer->closeRecordFile(), S_OK);
      EXPECT_FALSE(fs::is_symlink(path));
      RecordFileContent content = Content(Layout::V224);
      content.streams[0].frames.push_back(Bytes(10, 1));
      EXPECT_EQ(ReadFileBytes(path), BuildRecordFile(content));
    }
    // Uses symlink_status so that the name itself is examined. A file here would mean that a
    // writer had created its recording through the link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
  }
}

// A video frame that does not reach the file is not counted, so that the index still fits
// the file.
TEST_F(WriterTest, A340VideoFrameThatCannotBeWrittenIsNotCounted) {
  auto writer = CreateWriter(true);
  const fs::path path = TestDir() / "gap.rec";
  ASSERT_EQ(OpenFile(writer, path), S_OK);
  ASSERT_EQ(AppendFrame(writer, PseudoJpegFrame(0, 100)), S_OK);
  {
    // Room for 50 more bytes, while the frame has 100: the write may get part of the frame into
    // the file before it fails, the harder case to recover from than one that writes nothing.
    CFileSizeLimit limit(fs::file_size(path) + 50);
    EXPECT_EQ(AppendFrame(writer, PseudoJpegFrame(1, 100)), kWriterWrite);
  }
  // The limit is lifted, and this frame has to begin where the failed one began. Leftover bytes
  // between the two would shift its offset and make the file longer than the fixture's.
  ASSERT_EQ(AppendFrame(writer, PseudoJpegFrame(2, 100)), S_OK);
  ASSERT_EQ(writer->closeRecordFile(), S_OK);
  RecordFileContent content = Content(Layout::V340);
  content.streams[0].frames = {PseudoJpegFrame(0, 100), PseudoJpegFrame(2, 100)};
  EXPECT_EQ(ReadFileBytes(path), BuildRecordFile(content));
}

TEST_F(WriterTest, AFailed340CloseEndsTheRecording) {
  auto writer = CreateWriter(true);
  const fs::path path = TestDir() / "failed340.rec";
  ASSERT_EQ(OpenFile(writer, path), S_OK);
  ASSERT_EQ(AppendFrame(writer, PseudoJpegFrame(0, 100)), S_OK);
  // Gives the close a frame of another stream to deal with, besides the video frame.
  ASSERT_EQ(AppendFrame(writer, Bytes(100, 1), 1), S_OK);
  {
    // Set to the file's present size, so the first byte the close tries to add already fails.
    CFileSizeLimit limit(fs::file_size(path));
    EXPECT_EQ(writer->closeRecordFile(), kWriterWrite);
  }
  // Nothing more goes into it until the next open.
  EXPECT_EQ(AppendFrame(writer, Bytes(10, 1)), kWriterNotOpen);
  EXPECT_EQ(AppendOption(writer, {1}), kWriterNotOpen);
  // A second close is no retry here: the 340 version has given up the recording. The 224 version
  // behaves differently, as AFailed224WriteCanBeRepeated shows.
  EXPECT_EQ(writer->closeRecordFile(), kWriterNotOpen);
  ASSERT_EQ(OpenFile(writer, TestDir() / "next340.rec"), S_OK);
  ASSERT_EQ(AppendFrame(writer, Bytes(10, 2)), S_OK);
  ASSERT_EQ(writer->closeRecordFile(), S_OK);
  RecordFileContent content = Content(Layout::V340);
  content.streams[0].frames.push_back(Bytes(10, 2));
  EXPECT_EQ(ReadFileBytes(TestDir() / "next340.rec"), BuildRecordFile(content));
}

// --- The 224 writer's close -----------------------------------------------------------------

TEST_F(WriterTest, A224CloseIntoAMissingFolderKeepsTheRecording) {
  const fs::path dir = FreshDir("vanishing");
  auto writer = CreateWriter();
  // The folder has to exist at this point, since the open checks it. It is removed only after the
  // recording has been fed.
  ASSERT_EQ(OpenFile(writer, dir / "r.rec"), S_OK);
  const RecordFileContent content = RichContent(Layout::V224);
  ASSERT_TRUE(FeedContent(writer, content));
  // The 224 version has written nothing to disk yet, so removing the folder loses none of the
  // recording.
  fs::remove_all(dir);
  EXPECT_EQ(writer->closeRecordFile(), kWriterCannotCreate);
  fs::create_directories(dir);
  // Works without a new open or a second feed: path, records and frames all survived the failed
  // close.
  ASSERT_EQ(writer->closeRecordFile(), S_OK);
  EXPECT_EQ(ReadFileBytes(dir / "r.rec"), BuildRecordFile(content));
}

// A failed write leaves no partial file and keeps the path, so that another close writes
// the recording.
TEST_F(WriterTest, AFailed224WriteCanBeRepeated) {
  const fs::path dir = FreshDir("retry224");
  auto writer = CreateWriter();
  ASSERT_EQ(OpenFile(writer, dir / "r.rec"), S_OK);
  const RecordFileContent content = RichContent(Layout::V224);
  ASSERT_TRUE(FeedContent(writer, content));
  {
    // At 200 bytes the file can be created and its start written, so the failure comes in the
    // middle of the write and leaves something to clean up.
    CFileSizeLimit limit(200);
    EXPECT_EQ(writer->closeRecordFile(), kWriterWrite);
  }
  EXPECT_TRUE(Names(dir).empty());
  ASSERT_EQ(writer->closeRecordFile(), S_OK);
  EXPECT_EQ(ReadFileBytes(dir / "r.rec"), BuildRecordFile(content));
}

// --- Files of 4 GiB -------------------------------------------------------------------------

// Writers whose recording pretends to hold nearly 4 GiB already (in stream 6, which the
// tests never write out).
template <class Writer>
class CNearlyFull : public Writer {
 public:
  // Leaves room for exactly room more bytes.
  void LeaveRoom(std::uint64_t room) {
    // Cleared first because ProjectedFileSize counts this total as well; otherwise a second call
    // would count the earlier pretended bytes again. With the total at zero the projection covers
    // the real content, and the next line sets the total so that projection and limit differ by
    // exactly room.
    this->m_streams[6].total = 0;
    this->m_streams[6].total = CKesWriteRecordBase::kLargestFile - room - this->ProjectedFileSize();
  }
};

// Works on the writer object itself instead of its COM interface, because LeaveRoom and the frame
// counts are not part of the interface. The checks build on each other: each accepted call uses up
// room that the next one relies on.
template <class Writer>
void ExpectFramesPast4GiBRefused(Writer& writer, bool memory) {
  CBstr path(Wide(TestDir() / "big.rec"));
  ASSERT_EQ(memory ? writer.openRecordMem(path, KES_RECORD_FILE_CODEC_TYPE_MJPEG)
                   : writer.openRecordFile(path, KES_RECORD_FILE_CODEC_TYPE_MJPEG),
            S_OK);
  Bytes frame(300, 1);
  CBstr time(std::wstring(L"20240101120000000"));
  // A frame costs its bytes and an 8-byte index entry.
  writer.LeaveRoom(208 + 207);
  // Costs 200 + 8 = 208 of the 415 bytes left, so 207 remain. The next two calls need 208 again
  // and miss by one byte, whichever stream they go to.
  EXPECT_EQ(writer.appendFrame(frame.data(), 200, KES_RECORD_FILE_FRAME_TYPE_VIDEO), S_OK);
  EXPECT_EQ(writer.appendFrame(frame.data(), 200, KES_RECORD_FILE_FRAME_TYPE_VIDEO), HRESULT(0x80045016u));
  EXPECT_EQ(writer.appendFrame(frame.data(), 200, KES_RECORD_FILE_FRAME_TYPE_AUDIO), HRESULT(0x80045016u));
  // Costs 199 + 8 = 207, exactly what is left: a file that reaches the limit is still allowed.
  // After it even a single byte, which costs 9, is refused.
  EXPECT_EQ(writer.appendFrame(frame.data(), 199, KES_RECORD_FILE_FRAME_TYPE_AUDIO), S_OK);
  EXPECT_EQ(writer.appendFrame(frame.data(), 1, KES_RECORD_FILE_FRAME_TYPE_AUDIO), HRESULT(0x80045016u));
  // One accepted frame in each of the two streams; the refused ones must not be counted, or the
  // index would list frames that are not there.
  EXPECT_EQ(writer.Stream(0).Count(), 1u);
  EXPECT_EQ(writer.Stream(1).Count(), 1u);
  // A time costs 8 bytes, and the first of a stream its record's 8.
  writer.LeaveRoom(100 + 8 + 8 + 8 - 1);
  // Stream 1 has no time so far, so this frame would cost 100 + 8 for the index entry + 8 for the
  // time + 8 for the record, 124 in all, with 123 left.
  EXPECT_EQ(writer.appendFrameWithTime(frame.data(), 100, KES_RECORD_FILE_FRAME_TYPE_AUDIO, time), HRESULT(0x80045016u));
  writer.LeaveRoom(6 + 50 - 1);
  // An option record costs 6 bytes on top of its data: 50 bytes need 56 and 55 are left. The 49
  // bytes of the next call need exactly 55 and fit.
  EXPECT_EQ(writer.appendOptionInfo(frame.data(), 50), HRESULT(0x80045016u));
  EXPECT_EQ(writer.appendOptionInfo(frame.data(), 49), S_OK);
  // The recording stays open for its close.
  EXPECT_TRUE(writer.IsOpen());
  writer.LeaveRoom(1000);
}

TEST_F(WriterTest, FramesThatWouldPass4GiBAreRefusedAndTheRecordingStaysOpen) {
  {
    // Built directly, so Initialize has to be called by hand before the first open. Each block
    // destroys its writer without closing it, because the pretended bytes of stream 6 do not exist
    // and could not be written.
    CNearlyFull<CKesWriteRecordFile224> writer;
    writer.Initialize();
    ExpectFramesPast4GiBRefused(writer, false);
  }
  {
    CNearlyFull<CKesWriteRecordFile224> writer;
    writer.Initialize();
    ExpectFramesPast4GiBRefused(writer, true);
  }
  {
    CNearlyFull<CKesWriteRecordFile340> writer;
    writer.Initialize();
    ExpectFramesPast4GiBRefused(writer, false);
  }
  {
    CNearlyFull<CKesWriteRecordFile340> writer;
    writer.Initialize();
    ExpectFramesPast4GiBRefused(writer, true);
  }
}

// --- Existing files -------------------------------------------------------------------------

struct ExistingCase {
  // The layout of the file that is already there when the writer opens it.
  Layout original;
  // True for rewriting with the 340 version, false for 224. The version need not match the
  // original's, so a rewrite can also convert a file.
  bool writer340;
};

std::string ExistingName(const testing::TestParamInfo<ExistingCase>& info) {
  // Indexed with the numeric value of Layout, so the order has to follow the enumerators. The
  // result names both the test and its folder.
  const char* names[] = {"from340", "from224", "from22", "fromBefore22"};
  return std::string(names[int(info.param.original)]) + (info.param.writer340 ? "_to340" : "_to224");
}

// What the writer makes of an existing file: its basic information (as the reader answers
// it) and option records, every frame and every stored frame time of every stream, then
// the added option record (in the trailer when the 340 header went out with the video).
RecordFileContent Rewritten(const RecordFileContent& original, bool writer340, const Bytes& added) {
  const ExpectedFile e = ExpectedContent(original);
  RecordFileContent content;
  content.layout = writer340 ? Layout::V340 : Layout::V224;
  content.codecTag = original.codecTag;
  // Built from the reader's answers and not from the original's records, so an original with
  // several basic informations, or with one stored in another layout's form, ends up with a single
  // one in the current form.
  for (Record& r : BasicInfoRecords({platform::WideToUtf16(e.texts[0]), platform::WideToUtf16(e.texts[1]),
                                     platform::WideToUtf16(e.texts[2]), platform::WideToUtf16(e.texts[3]),
                                     platform::WideToUtf16(e.texts[4]), platform::WideToUtf16(e.texts[5]),
                                     e.width, e.height, e.modelId}))
    content.header.push_back(r);
  for (const Bytes& option : e.options) content.header.push_back(OptionRecord(option));
  // For the two older layouts no times are expected after the rewrite, even if the content has
  // some.
  const bool timesRead = original.layout == Layout::V224 || original.layout == Layout::V340;
  for (int t = 0; t < 8; ++t) {
    content.streams[t].frames.clear();
    for (std::uint32_t k = 0; k < original.streams[t].FrameCount(); ++k)
      content.streams[t].frames.push_back(original.streams[t].Frame(k));
    // Taken as a whole list and not frame by frame: a stream may have fewer times than frames, and
    // that has to stay so.
    if (timesRead) content.streams[t].times = original.streams[t].times;
  }
  // With video, the 340 version has already written its header while taking over the old frames,
  // so the added record is late. Without video the header waits for the close and can still take
  // it.
  if (writer340 && !content.streams[0].frames.empty()) {
    content.trailer.push_back(OptionRecord(added));
  } else {
    content.header.push_back(OptionRecord(added));
  }
  return content;
}

class ExistingFile : public WriterTest, public testing::WithParamInterface<ExistingCase> {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    // ExistingName uses only the parameter, so the index 0 passed here has no effect.
    dir_ = FreshDir(ExistingName(testing::TestParamInfo<ExistingCase>(GetParam(), 0)));
    path_ = dir_ / "20240101120000_20240101120059.rec";
    // The tag is H264 although the tests open the file as MJPEG, so a writer that trusted its
    // argument instead of the file would produce the wrong tag.
    original_ = RichContent(GetParam().original, "H264");
    // Gives a 340 original an option record behind its video too. A rewrite that looked only at
    // the header would lose it.
    if (GetParam().original == Layout::V340) original_.trailer.push_back(OptionRecord({0x0F}));
    originalBytes_ = BuildRecordFile(original_);
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(originalBytes_.data()), std::streamsize(originalBytes_.size()));
  }
  fs::path dir_, path_;
  RecordFileContent original_;
  // The bytes as written in SetUp, kept so that a test can show that the original did not change,
  // not even in part.
  Bytes originalBytes_;
};

TEST_P(ExistingFile, AddingAnOptionKeepsEveryFrameAndTime) {
  auto writer = CreateWriter(GetParam().writer340);
  // The file's own codec replaces the one given.
  ASSERT_EQ(OpenFile(writer, path_, KES_RECORD_FILE_CODEC_TYPE_MJPEG), S_OK);
  CBstr text(std::wstring(L"x"));
  // A recording opened on an existing file takes option records only. Basic information and frames
  // are refused with an answer of their own, different from the one for a closed writer.
  EXPECT_EQ(writer->setBasicInfo(text, text, text, text, text, text, 1, 2, 3), kWriterExisting);
  EXPECT_EQ(AppendFrame(writer, Bytes(10, 1)), kWriterExisting);
  EXPECT_EQ(AppendFrameWithTime(writer, Bytes(10, 1), 1, L"20240101120000000"), kWriterExisting);
  const Bytes added = ConfigBlock({{u"Audio.DecodeParam.config", u"1408"}});
  ASSERT_EQ(AppendOption(writer, added), S_OK);
  // Until the close the original is untouched.
  EXPECT_EQ(ReadFileBytes(path_), originalBytes_);
  ASSERT_EQ(writer->closeRecordFile(), S_OK);

  const RecordFileContent expected = Rewritten(original_, GetParam().writer340, added);
  EXPECT_TRUE(ParsedRecordFileMatches(path_, expected));
  EXPECT_TRUE(ReaderAnswersMatch(path_, expected));
  // The stored times go over as stored, also a stream's incomplete ones.
  RecordFileParser before, after;
  // The rewrite has replaced the original by now, so its bytes are written out again for the
  // parser, outside the test's folder, whose listing is checked below.
  ASSERT_EQ(before.Open(Wide(WriteBytes("before.rec", originalBytes_))), 0u);
  ASSERT_EQ(after.Open(Wide(path_)), 0u);
  for (std::uint32_t t = 0; t < 8; ++t) {
    // Compares the raw records, because times worked out by the reader for missing entries could
    // hide a lost one.
    const RecordData a = before.GetFrameTimeRecord(t), b = after.GetFrameTimeRecord(t);
    EXPECT_EQ(Bytes(a.data, a.data + a.length), Bytes(b.data, b.data + b.length)) << "stream " << t;
  }
  // The rewritten file has taken the original's name, and no working file remains beside it.
  EXPECT_EQ(Names(dir_), std::vector<std::string>{path_.filename().string()});
  // The writer is a writer again: a new recording takes frames.
  ASSERT_EQ(OpenMem(writer), S_OK);
  // The refusal of frames belonged to the existing file's recording and must not stick to the
  // writer object.
  EXPECT_EQ(AppendFrame(writer, Bytes(10, 1)), S_OK);
}

TEST_P(ExistingFile, AFailedRewriteLeavesTheOriginalUntouched) {
  auto writer = CreateWriter(GetParam().writer340);
  ASSERT_EQ(OpenFile(writer, path_), S_OK);
  const Bytes added = {1, 2, 3};
  ASSERT_EQ(AppendOption(writer, added), S_OK);
  {
    // With 100 bytes the rewrite cannot be completed in either version. The original survives
    // because the new content does not go into it directly.
    CFileSizeLimit limit(100);
    EXPECT_EQ(writer->closeRecordFile(), kWriterWrite);
  }
  EXPECT_EQ(ReadFileBytes(path_), originalBytes_);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{path_.filename().string()});
  if (!GetParam().writer340) {
    // The 224 recording is still there for another close.
    ASSERT_EQ(writer->closeRecordFile(), S_OK);
    // The second close needs no further calls: content, added option and path were kept, in
    // contrast to the 340 version, which ends its recording after a failed close.
    EXPECT_TRUE(ParsedRecordFileMatches(path_, Rewritten(original_, false, added)));
  } else {
    EXPECT_EQ(writer->closeRecordFile(), kWriterNotOpen);
  }
}

TEST_P(ExistingFile, ARewriteLeftUnfinishedLeavesNoTrace) {
  {
    auto writer = CreateWriter(GetParam().writer340);
    ASSERT_EQ(OpenFile(writer, path_), S_OK);
    ASSERT_EQ(AppendOption(writer, {4}), S_OK);
    // No close is called in this block. The added option record must vanish with the recording
    // instead of being written out as a last act.
    ASSERT_EQ(writer->setFileVer224(), S_OK);  // drops the recording
  }
  {
    // Here the writer goes away with its recording open, so cleaning up falls to its destruction.
    // Both ways of giving up are checked together afterwards, on the bytes and on the folder's
    // listing.
    auto writer = CreateWriter(GetParam().writer340);
    ASSERT_EQ(OpenFile(writer, path_), S_OK);
  }  // released while open
  EXPECT_EQ(ReadFileBytes(path_), originalBytes_);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{path_.filename().string()});
}

// Four original layouts with two writer versions each, eight cases, so conversions in both
// directions are covered as well as rewrites within one version.
INSTANTIATE_TEST_SUITE_P(Layouts, ExistingFile,
                         testing::Values(ExistingCase{Layout::V340, true}, ExistingCase{Layout::V340, false},
                                         ExistingCase{Layout::V224, true}, ExistingCase{Layout::V224, false},
                                         ExistingCase{Layout::V22, true}, ExistingCase{Layout::V22, false},
                                         ExistingCase{Layout::Before22, true},
                                         ExistingCase{Layout::Before22, false}),
                         ExistingName);

TEST_F(WriterTest, AnExistingFileThatCannotBeReadIsRefused) {
  const fs::path dir = FreshDir("unreadable");
  // Written after FreshDir, which would delete it. These 13 bytes start like a recording but
  // cannot be read as one, so the refusal has to come from reading the file and not from a missing
  // path.
  const fs::path path = WriteBytes("unreadable/bad.rec", Bytes{'M', 'J', 'P', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (bool v340 : {false, true}) {
    auto writer = CreateWriter(v340);
    EXPECT_EQ(OpenFile(writer, path), HRESULT(0x8004505Cu));  // as the reader answers
    EXPECT_EQ(AppendFrame(writer, Bytes(4, 1)), kWriterNotOpen);
  }
  // The bad file is still there and nothing was added beside it: the refused open neither replaced
  // it nor left a working file.
  EXPECT_EQ(Names(dir), std::vector<std::string>{"bad.rec"});
}


TEST_F(WriterTest, AnExistingFileNeedsTheReaderClass) {
  const fs::path path = WriteContent("needs-reader.rec", RichContent(Layout::V224));
  // Unregisters the module, so the reader class can no longer be created by its registration. The
  // quotes keep a module path with spaces in one piece.
  ASSERT_EQ(RunRegsvr(std::string("-u '") + KESTRA_RECORDSTORE_MODULE + "'"), 0);
  // Constructed directly, because with the module unregistered the writer could not be created
  // through its class either.
  CKesWriteRecordFile224 writer;
  writer.Initialize();
  CBstr text(Wide(path));
  EXPECT_EQ(writer.openRecordFile(text, KES_RECORD_FILE_CODEC_TYPE_MJPEG), HRESULT(0x8004752Fu));
  EXPECT_FALSE(writer.IsOpen());
  // Later tests depend on the registration, which is made just once per suite. The checks above
  // are EXPECTs for this reason: a failed ASSERT would return before this line and break those
  // tests too.
  RegisterRecordStore();
}

}  // namespace

/*
 * Drives the record reader through its COM interface: registration, opening and closing, the
 * getters, frame reads into several kinds of stream, time texts, threads and clean-up. Recordings
 * are built from a RecordFileContent, written to disk and opened, and the answers are compared
 * with that same content. Fixture tests start with a new reader in a fixed time zone; a test that
 * opens several files with one reader must close each before the next. CKesReadRecordFile is also
 * used directly, for its static functions and its version number.
 */
#include "ReaderTestSupport.h"
#include "recordfixture/RecordFileCheck.h"
#include "recordstore/CKesReadRecordFile.h"

#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>

#include <fstream>
#include <thread>

namespace {

using namespace recordfixture;
using namespace recordtest;
using platform::CBstr;
using platform::CComPtr;

// The codes are spelled out as numbers, so a changed value in the reader fails these tests instead
// of being followed by them.
constexpr HRESULT kUnexpected = HRESULT(0x80045015u);
constexpr HRESULT kInvalidArgument = HRESULT(0x80045016u);
constexpr HRESULT kNotExist = HRESULT(0x80045018u);
constexpr HRESULT kNotOpen = HRESULT(0x80045019u);
constexpr HRESULT kAlreadyOpen = HRESULT(0x8004505Bu);
constexpr HRESULT kBadFile = HRESULT(0x8004505Cu);
constexpr HRESULT kOutOfRange = HRESULT(0x8004505Eu);
constexpr HRESULT kStream = HRESULT(0x8004505Fu);

// Local time of the file-name times: a fixed zone without daylight saving.
void UseTokyoTime() {
  // POSIX writes the offset as hours to add to reach UTC, so JST-9 is nine hours ahead of it. The
  // C library takes up the new value with tzset.
  setenv("TZ", "JST-9", 1);
  tzset();
}

class ReaderTest : public testing::Test {
 protected:
  // Runs once per suite, before the first SetUp, because CreateReader needs the class to be
  // registered. ReaderLayouts inherits it.
  static void SetUpTestSuite() { RegisterRecordStore(); }
  void SetUp() override {
    // The zone is process-wide state, so it is set again for each test and before the reader
    // exists.
    UseTokyoTime();
    reader_ = CreateReader();
    ASSERT_TRUE(reader_);
  }
  CComPtr<IKesReadRecordFileEx> reader_;
};

// --- Registration ------------------------------------------------------------------

TEST(RecordStoreRegistration, ClassIsCreatableOnlyWhileRegistered) {
  // The first check holds only while nothing has registered the class, so this test stands ahead
  // of the suites whose set-up calls RegisterRecordStore.
  CComPtr<IKesReadRecordFile> reader;
  EXPECT_EQ(platform::CreateInstance(CLSID_KesReadRecordFile, reader), REGDB_E_CLASSNOTREG);
  // Registering the whole run-time tree, as tools/regsvr does.
  ASSERT_EQ(RunRegsvr(std::string("'") + KESTRA_OUT_DIR + "'"), 0);
  ASSERT_EQ(platform::CreateInstance(CLSID_KesReadRecordFile, reader), S_OK);
  CComPtr<IKesReadRecordFileEx> ex;
  CComPtr<IDispatch> dispatch;
  EXPECT_EQ(reader.QueryInterface(ex), S_OK);
  EXPECT_EQ(reader.QueryInterface(dispatch), S_OK);
  // The casts go to the base class without another QueryInterface, so equal addresses show that
  // both pointers lead to the same IUnknown of one object.
  EXPECT_EQ(static_cast<IUnknown*>(dispatch.Get()), static_cast<IUnknown*>(reader.Get()));

  // The registry is read back as plain text, so the section and key spellings are checked as they
  // are stored, not as CreateInstance understands them.
  std::ifstream file(platform::ComClassRegistryPath());
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[{75B58547-3D33-4D22-B42C-329979C2BAA2}]"), std::string::npos) << text;
  EXPECT_NE(text.find("ProgID=KestraView.KesReadRecordFile.1"), std::string::npos);
  EXPECT_NE(text.find("VersionIndependentProgID=KestraView.KesReadRecordFile"), std::string::npos);
  EXPECT_NE(text.find("ThreadingModel=Both"), std::string::npos);
  EXPECT_NE(text.find("RecordStore.so"), std::string::npos);

  // The earlier pointers are still held here, so the object lives on while its class goes: the
  // refusal below comes from the registry entry being gone.
  ASSERT_EQ(RunRegsvr(std::string("-u '") + KESTRA_RECORDSTORE_MODULE + "'"), 0);
  CComPtr<IKesReadRecordFile> again;
  EXPECT_EQ(platform::CreateInstance(CLSID_KesReadRecordFile, again), REGDB_E_CLASSNOTREG);
}

// --- Before opening, failed opens -----------------------------------------------------

TEST_F(ReaderTest, EveryLockedMethodNeedsAnOpenFile) {
  // Stays null through all six text getters, which shows that a refused call hands out no string
  // the caller would have to free.
  BSTR text = nullptr;
  // Starts at a value other than 0, so that the zero expected after getHeight proves the output
  // was written despite the failure.
  ULONG number = 7;
  KES_RECORD_FILE_CODEC_TYPE codec = KES_RECORD_FILE_CODEC_TYPE_H264;
  auto stream = NewStream();
  IStream* raw = stream.Get();
  EXPECT_EQ(reader_->getType(&text), kNotOpen);
  EXPECT_EQ(reader_->getMaker(&text), kNotOpen);
  EXPECT_EQ(reader_->getModel(&text), kNotOpen);
  EXPECT_EQ(reader_->getCameraName(&text), kNotOpen);
  EXPECT_EQ(reader_->getFromTime(&text), kNotOpen);
  EXPECT_EQ(reader_->getToTime(&text), kNotOpen);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(reader_->getHeight(&number), kNotOpen);
  EXPECT_EQ(number, 0u);  // written before anything else
  EXPECT_EQ(reader_->getWidth(&number), kNotOpen);
  EXPECT_EQ(reader_->getModelID(&number), kNotOpen);
  EXPECT_EQ(reader_->getCodecType(&codec), kNotOpen);
  EXPECT_EQ(codec, KES_RECORD_FILE_CODEC_TYPE_NONE);
  EXPECT_EQ(reader_->getOptionInfoCount(&number), kNotOpen);
  EXPECT_EQ(reader_->getOptionInfo(0, &raw), kNotOpen);
  EXPECT_EQ(reader_->getFrameSize(0, &number, Type(0)), kNotOpen);
  EXPECT_EQ(reader_->getFrameNum(&number, Type(0)), kNotOpen);
  EXPECT_EQ(reader_->getFrameData(0, Type(0), &raw, &text, &number), kNotOpen);
  // These three calls work without an open file: closing a closed reader, setting the process-wide
  // buffer size and cancelling when nothing is being decoded all answer S_OK.
  EXPECT_EQ(reader_->closeRecordFile(), S_OK);
  EXPECT_EQ(reader_->setBufferSizeForEncodingToJpeg(1 << 20), S_OK);
  EXPECT_EQ(reader_->CancelDecode(), S_OK);
  EXPECT_EQ(reader_->decodeRecordFile(Type(0), KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE_JPEG,
                                      KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE_PCM,
                                      KES_RECORD_FILE_SAMPLING_MODE_ALL_FRAME), kNotOpen);
  EXPECT_EQ(reader_->decodeRecordFileWithInterval(Type(10), KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE_JPEG,
                                                  KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE_PCM,
                                                  KES_RECORD_FILE_SAMPLING_MODE_I_FRAME, 500), kNotOpen);
  // The output pointer is checked before the open state, otherwise this would give kNotOpen.
  EXPECT_EQ(reader_->getType(nullptr), E_POINTER);
}

TEST_F(ReaderTest, OpenFailuresGiveTheStoreCodesAndLeaveItClosed) {
  // Without its last three bytes the file must be refused when it is opened, not later when a
  // frame is read.
  Bytes cut = BuildRecordFile(RichContent(Layout::V224));
  cut.resize(cut.size() - 3);
  struct Case {
    const char* name;
    std::wstring path;
    HRESULT expected;
  };
  // A folder has a code of its own, and an empty path is an argument error rather than a missing
  // file.
  const Case cases[] = {
      {"missing", Wide(TestDir() / "absent.rec"), kNotExist},
      {"empty path", L"", kInvalidArgument},
      {"folder", Wide(TestDir()), HRESULT(0x80045017u)},
      {"truncated", Wide(WriteBytes("cut.rec", cut)), kBadFile},
  };
  // One reader takes all the cases in turn. If a failed open left it half open, getFrameNum would
  // not answer kNotOpen, and the next case could see kAlreadyOpen instead of its own code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBstr path(c.path);
    EXPECT_EQ(reader_->openRecordFile(path), c.expected);
    ULONG count = 9;
    EXPECT_EQ(reader_->getFrameNum(&count, Type(0)), kNotOpen);
  }
  // A null BSTR gets the same answer as the empty path above.
  EXPECT_EQ(reader_->openRecordFile(nullptr), kInvalidArgument);

  const auto good = WriteContent("good.rec", RichContent(Layout::V224));
  ASSERT_EQ(Open(reader_, good), S_OK);
  // Even the path that is already open is refused; the reader neither reopens it nor switches
  // files.
  EXPECT_EQ(Open(reader_, good), kAlreadyOpen);
  ULONG count = 0;
  EXPECT_EQ(reader_->getFrameNum(&count, Type(0)), S_OK);  // the first stays open
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(reader_->closeRecordFile(), S_OK);
  // After a close the same reader can open again, which the tests below rely on when they go
  // through several files.
  EXPECT_EQ(Open(reader_, good), S_OK);
}

// --- Every layout through the class ---------------------------------------------------

struct LayoutCase {
  // Serves both as the test's name and as part of the recording's file name, so it must suit both:
  // letters, digits and underscores.
  const char* name;
  Layout layout;
  // Decides what getFrameData may do before a decode: video frames of "JPEG" can be read as
  // stored, the other codecs are refused.
  const char* codec;
  const char* version;  // nullptr: the layout's
  bool event;           // type "EVNT" first
};

class ReaderLayouts : public ReaderTest, public testing::WithParamInterface<LayoutCase> {
 protected:
  // The content is built anew on each call and serves two purposes: it is written to disk and it
  // is the source of the expected answers. The event cases differ from v22_jpeg only in the
  // version text and the extra record at the front of the header.
  RecordFileContent Content() const {
    RecordFileContent content = RichContent(GetParam().layout, GetParam().codec);
    if (GetParam().version) content.versionText = GetParam().version;
    if (GetParam().event) content.header.insert(content.header.begin(), TextRecord(1, u"EVNT"));
    return content;
  }
};

TEST_P(ReaderLayouts, GettersAnswerWhatTheFixtureWrote) {
  const RecordFileContent content = Content();
  const ExpectedFile e = ExpectedContent(content);
  ASSERT_EQ(Open(reader_, WriteContent(std::string(GetParam().name) + ".rec", content)), S_OK);

  IKesReadRecordFile* r = reader_.Get();
  EXPECT_EQ(r->getType(nullptr), E_POINTER);
  // The order must match ExpectedContent's texts: type, maker, model, camera name, from time, to
  // time.
  CBstr texts[6];
  ASSERT_EQ(r->getType(texts[0].Receive()), S_OK);
  ASSERT_EQ(r->getMaker(texts[1].Receive()), S_OK);
  ASSERT_EQ(r->getModel(texts[2].Receive()), S_OK);
  ASSERT_EQ(r->getCameraName(texts[3].Receive()), S_OK);
  ASSERT_EQ(r->getFromTime(texts[4].Receive()), S_OK);
  ASSERT_EQ(r->getToTime(texts[5].Receive()), S_OK);
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(texts[i].IsNull());  // an empty text is an empty BSTR
    EXPECT_EQ(texts[i].ToWide(), e.texts[i]) << "text " << i;
  }
  ULONG value = 0;
  ASSERT_EQ(reader_->getHeight(&value), S_OK);
  EXPECT_EQ(value, e.height);
  ASSERT_EQ(reader_->getWidth(&value), S_OK);
  EXPECT_EQ(value, e.width);
  ASSERT_EQ(reader_->getModelID(&value), S_OK);
  EXPECT_EQ(value, e.modelId);
  KES_RECORD_FILE_CODEC_TYPE codec;
  ASSERT_EQ(reader_->getCodecType(&codec), S_OK);
  EXPECT_EQ(codec, e.codecType);

  ULONG options = 0;
  ASSERT_EQ(reader_->getOptionInfoCount(&options), S_OK);
  ASSERT_EQ(options, e.options.size());
  for (ULONG i = 0; i < options; ++i) {
    // A new stream for each option starts at position 0, so the position after the call equals the
    // option's size.
    auto stream = NewStream();
    IStream* raw = stream.Get();
    ASSERT_EQ(reader_->getOptionInfo(i, &raw), S_OK);
    EXPECT_EQ(raw, stream.Get());  // the caller's stream, not replaced
    EXPECT_EQ(StreamBytes(stream), e.options[i]);
    EXPECT_EQ(StreamPosition(stream), e.options[i].size());  // left after the data
  }
  auto stream = NewStream();
  IStream* raw = stream.Get();
  // The count itself is the first index out of range.
  EXPECT_EQ(reader_->getOptionInfo(options, &raw), kOutOfRange);

  ULONG version = 0;
  // GetVersionNumber is called through the class, not the interface. The cast holds because the
  // registered object is a CKesReadRecordFile, so the test and the module must be built from the
  // same class definition.
  ASSERT_EQ(static_cast<CKesReadRecordFile*>(reader_.Get())->GetVersionNumber(&version), S_OK);
  const std::string text = content.versionText.empty() ? DefaultVersionText(content.layout) : content.versionText;
  // Three digits become thousands, hundreds and tens: "221" gives 2000 + 200 + 10 = 2210.
  EXPECT_EQ(version, ULONG((text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10));
}

TEST_P(ReaderLayouts, FramesCountsAndSizesOfEveryStream) {
  const RecordFileContent content = Content();
  // Filled in by BuildRecordFile with the offset and size of each frame, so that frames can be
  // compared with the raw bytes of the file.
  FileLayout layout;
  const Bytes file = BuildRecordFile(content, &layout);
  // Untimed frames take their time texts from the file name.
  const auto path = WriteBytes("20240101120000_20240101120059_" + std::string(GetParam().name) + ".rec", file);
  ASSERT_EQ(Open(reader_, path), S_OK);
  const bool mjpeg = std::string(GetParam().codec) == "JPEG";
  // Types 0 to 7 each name one stream, with 0 for video. Counts and sizes are available for all of
  // them whatever the codec, since they need no decode.
  for (int t = 0; t < 8; ++t) {
    ULONG count = 99;
    ASSERT_EQ(reader_->getFrameNum(&count, Type(t)), S_OK);
    ASSERT_EQ(count, content.streams[t].FrameCount()) << "stream " << t;
    for (ULONG k = 0; k < count; ++k) {
      ULONG size = 0;
      ASSERT_EQ(reader_->getFrameSize(k, &size, Type(t)), S_OK);
      EXPECT_EQ(size, content.streams[t].Frame(k).size());
      auto stream = NewStream();
      IStream* raw = stream.Get();
      CBstr time;
      ULONG result = 99;
      const HRESULT hr = reader_->getFrameData(k, Type(t), &raw, time.Receive(), &result);
      // Without a decode, an H264 or MPEG recording refuses frame data for every stream, not just
      // for video.
      if (!mjpeg) {
        EXPECT_EQ(hr, kUnexpected);  // not decoded
      } else if (t == 0) {
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(result, k);
        const IndexEntry& entry = layout.entries[0][k];
        // Comparing with the slice of the built file also checks that the reader used the right
        // index entry.
        EXPECT_EQ(StreamBytes(stream), Bytes(file.begin() + entry.offset, file.begin() + entry.offset + entry.size));
        // Fourteen digits for date and time plus three for milliseconds, whether the time was
        // stored or derived from the file name.
        EXPECT_EQ(time.Length(), 17u) << platform::WideToUtf8(time.ToWide());
      } else {
        EXPECT_EQ(hr, kNotExist);  // copies the decoded audio file, which does not exist yet
      }
    }
    ULONG size = 0;
    // Holds for an empty stream too, where index 0 is already out of range.
    EXPECT_EQ(reader_->getFrameSize(count, &size, Type(t)), kOutOfRange);
  }
}

// Each file layout appears with at least one JPEG recording, as that is the codec for which frame
// bytes are compared without a decode.
INSTANTIATE_TEST_SUITE_P(
    RecordStore, ReaderLayouts,
    testing::Values(LayoutCase{"v340_jpeg", Layout::V340, "JPEG", nullptr, false},
                    LayoutCase{"v340_h264", Layout::V340, "H264", nullptr, false},
                    LayoutCase{"v224_jpeg", Layout::V224, "JPEG", nullptr, false},
                    LayoutCase{"v224_mpeg", Layout::V224, "MPEG", nullptr, false},
                    LayoutCase{"v22_jpeg", Layout::V22, "JPEG", nullptr, false},
                    LayoutCase{"v221_event", Layout::V22, "JPEG", "221", true},
                    LayoutCase{"v222_event", Layout::V22, "JPEG", "222", true},
                    LayoutCase{"before22_jpeg", Layout::Before22, "JPEG", nullptr, false},
                    LayoutCase{"before22_mpeg", Layout::Before22, "MPEG", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- getFrameData: arguments, streams, time texts ---------------------------------------

// A stream that refuses SetSize or Write, or writes less than asked.
class CRefusingStream final : public platform::CComObject<CRefusingStream, IStream> {
 public:
  // SetSize and Write fail with an error code, while ShortWrite succeeds and only the reported
  // count gives it away.
  enum class Refuse { SetSize, Write, ShortWrite };
  explicit CRefusingStream(Refuse refuse) : refuse_(refuse) {}
  HRESULT Read(void*, ULONG, ULONG* read) override { if (read) *read = 0; return S_OK; }
  HRESULT Write(const void*, ULONG size, ULONG* written) override {
    if (refuse_ == Refuse::Write) return STG_E_MEDIUMFULL;
    // A short write still returns S_OK, so the reader has to compare the count with what it asked
    // for. For size 0 the count stays 0, as 0 - 1 would wrap to a huge number.
    if (written) *written = refuse_ == Refuse::ShortWrite && size ? size - 1 : size;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return S_OK; }
  HRESULT SetSize(ULARGE_INTEGER) override { return refuse_ == Refuse::SetSize ? STG_E_MEDIUMFULL : S_OK; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  Refuse refuse_;
};

TEST_F(ReaderTest, FrameArgumentsAndStreamFailures) {
  ASSERT_EQ(Open(reader_, WriteContent("args.rec", RichContent(Layout::V224))), S_OK);
  auto stream = NewStream();
  IStream* raw = stream.Get();
  CBstr time;
  ULONG result = 0, number = 0;
  struct Case {
    ULONG index;
    int type;
    HRESULT expected;
  };
  // The recording has five video frames, so index 5 is the first one out of range. Types 8, 11 and
  // -1 are unknown. Types 9 and 10, none and all, are known but name no single stream, which
  // getFrameData answers with kUnexpected.
  const Case cases[] = {
      {5, 0, kOutOfRange},  {0, 8, kInvalidArgument}, {0, 11, kInvalidArgument},
      {0, -1, kInvalidArgument}, {0, 9, kUnexpected},  {0, 10, kUnexpected},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reader_->getFrameData(c.index, Type(c.type), &raw, time.Receive(), &result), c.expected)
        << c.index << " " << c.type;
  }
  // The 5 comes from the first case. The later cases ask for index 0, so it also shows that a
  // refused type leaves the result untouched.
  EXPECT_EQ(result, 5u);  // the result index is written before the entry is looked up
  EXPECT_EQ(reader_->getFrameSize(0, &number, Type(8)), kInvalidArgument);
  EXPECT_EQ(reader_->getFrameNum(&number, Type(8)), kInvalidArgument);
  // Unlike getFrameData, getFrameNum treats the type for all streams as a plain argument error.
  EXPECT_EQ(reader_->getFrameNum(&number, Type(10)), kInvalidArgument);

  // The reader must turn all three failures into the same code, the short write included, for
  // frames and for option data alike.
  for (const auto refuse : {CRefusingStream::Refuse::SetSize, CRefusingStream::Refuse::Write,
                            CRefusingStream::Refuse::ShortWrite}) {
    CComPtr<IStream> bad;
    ASSERT_EQ(platform::CreateComObject<CRefusingStream>(IID_IStream, bad.ReceiveVoid(), refuse), S_OK);
    IStream* p = bad.Get();
    EXPECT_EQ(reader_->getFrameData(0, Type(0), &p, time.Receive(), &result), kStream);
    EXPECT_EQ(reader_->getOptionInfo(0, &p), kStream);
  }
  IStream* none = nullptr;
  // The missing stream is reported before the decoded audio file is looked for, which would give
  // kNotExist.
  EXPECT_EQ(reader_->getFrameData(0, Type(1), &none, time.Receive(), &result), kInvalidArgument);
  EXPECT_EQ(reader_->getFrameData(0, Type(0), &raw, nullptr, nullptr), S_OK);  // outputs optional
  // A failed method leaves the file open.
  EXPECT_EQ(reader_->getFrameNum(&number, Type(0)), S_OK);
  EXPECT_EQ(number, 5u);
}

TEST_F(ReaderTest, StoredFrameTimesGiveTheirTextInEveryTimedLayout) {
  for (const Layout layout : {Layout::V224, Layout::V340}) {
    RecordFileContent content = RichContent(layout);
    // A date outside the range in the file name, so this text can only have come from the stored
    // time.
    content.streams[0].times[3] = MakeFrameTime(2024, 2, 1, 9, 5, 3, 7);
    content.streams[0].times[4] = MakeFrameTime(2024, 2, 1, 24, 0, 0, 0);  // invalid: spread instead
    const auto path = WriteContent("20240101120000_20240101120010.rec", content);
    ASSERT_EQ(Open(reader_, path), S_OK);
    auto stream = NewStream();
    IStream* raw = stream.Get();
    // Frame 4 falls back to the file name: 10 seconds over 5 frames is 2 seconds each, so it
    // starts at 4 * 2 = 8 seconds. A spread time for frame 1 would be 2 seconds, so its 1.100 is
    // the stored one.
    const wchar_t* expected[] = {L"20240101120000000", L"20240101120001100", L"20240101120002200",
                                 L"20240201090503007", L"20240101120008000"};
    for (ULONG k = 0; k < 5; ++k) {
      CBstr time;
      ULONG result = 0;
      ASSERT_EQ(reader_->getFrameData(k, Type(0), &raw, time.Receive(), &result), S_OK);
      EXPECT_EQ(time.ToWide(), expected[k]) << "frame " << k << (layout == Layout::V340 ? " (340)" : " (224)");
    }
    // Without the close, opening the next layout's file would give kAlreadyOpen.
    reader_->closeRecordFile();
  }
}

TEST_F(ReaderTest, UntimedFramesAreSpreadOverTheFileName) {
  RecordFileContent content;
  // With 59 frames, the 59 seconds from 12:00:00 to 12:00:59 make exactly one second per frame.
  for (std::uint32_t k = 0; k < 59; ++k) content.streams[0].frames.push_back(PseudoJpegFrame(k, 64));
  struct Case {
    const char* name;
    ULONG index;
    const wchar_t* text;
  };
  // A frame's time is the start plus index * span / count, cut to whole milliseconds. When the end
  // is not after the start the span is one second: 30 * 1000 / 59 = 508 and 58 * 1000 / 59 = 983.
  // The year-end case adds 30 seconds to 23:59:59 and lands on 00:00:29 of the next day.
  const Case cases[] = {
      {"20240101120000_20240101120059.rec", 30, L"20240101120030000"},
      {"20240101120000_20240101120059.rec", 1, L"20240101120001000"},
      {"20240101120000_20240101120059.rec", 0, L"20240101120000000"},
      {"20240101120000_20240101120000.rec", 30, L"20240101120000508"},  // one second for all
      {"20240101120000_20240101115959.rec", 58, L"20240101120000983"},  // end before start
      {"20241231235959_20250101000058.rec", 30, L"20250101000029000"},
      {"20240101120000_2024010112005.rec", 30, L""},   // name too short
      {"2024010112000x_20240101120059.rec", 30, L""},  // not digits
      {"20240101120000_20240101 20059.rec", 30, L""},
      {"short.rec", 30, L""},
  };
  auto stream = NewStream();
  IStream* raw = stream.Get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(reader_, WriteContent(c.name, content)), S_OK);
    CBstr time;
    ULONG result = 0;
    // A name that gives no times is no error: the frame is still delivered, with an empty text
    // that is not null.
    ASSERT_EQ(reader_->getFrameData(c.index, Type(0), &raw, time.Receive(), &result), S_OK);
    EXPECT_FALSE(time.IsNull());
    EXPECT_EQ(time.ToWide(), c.text);
    reader_->closeRecordFile();
  }
  // The same rule answers for other streams' counts and for any path form.
  EXPECT_EQ(CKesReadRecordFile::SpreadTimeText(L"/a/b/20240101120000_20240101120100", 0, 1),
            L"20240101120100000");
  // Only the last path component counts; times in a folder's name are ignored.
  EXPECT_EQ(CKesReadRecordFile::SpreadTimeText(L"/a/20240101120000_20240101120100/x", 10, 1), L"");
  // Fields that roll over into a year below 1000 give no time, not a short text.
  EXPECT_EQ(CKesReadRecordFile::SpreadTimeText(L"/a/00001668762511_20240301000001.KES", 7, 65530), L"");
}

TEST_F(ReaderTest, LargeFileReadsLastFirstAndLastAgain) {
  RecordFileContent content;
  content.streams[0].generatedCount = 170;
  // Frames grow by 11 bytes each, so one read at a neighbour's offset or size cannot match.
  // Together they come to about 17 MB, above the 16,000,000 asserted below.
  content.streams[0].generate = [](std::uint32_t k) { return PseudoJpegFrame(k, 100'003 + 11 * k); };
  const auto path = TestDir() / "20240101120000_20240101120169.rec";
  const FileLayout layout = WriteRecordFile(path, content);
  ASSERT_GT(layout.size, 16'000'000u);
  ASSERT_EQ(Open(reader_, path), S_OK);
  // Global memory takes frames straight from the file; other streams through the views.
  auto global = NewStream();
  auto vector = NewVectorStream();
  for (IStream* stream : {static_cast<IStream*>(global.Get()), static_cast<IStream*>(vector.Get())}) {
    // The jumps from the last frame to the first and back make the reader move through the file in
    // both directions, and frame 169 must read the same both times.
    for (const ULONG k : {169u, 0u, 169u, 160u, 1u, 80u}) {
      LARGE_INTEGER zero{};
      // The frame is written at the stream's current position, so without going back to the start
      // it would land behind the previous one.
      stream->Seek(zero, STREAM_SEEK_SET, nullptr);
      IStream* raw = stream;
      CBstr time;
      ULONG result = 0;
      ASSERT_EQ(reader_->getFrameData(k, Type(0), &raw, time.Receive(), &result), S_OK);
      const Bytes got = stream == global.Get() ? StreamBytes(stream) : vector->bytes;
      EXPECT_EQ(got, content.streams[0].Frame(k)) << "frame " << k;
      EXPECT_EQ(time.ToWide(), CKesReadRecordFile::SpreadTimeText(Wide(path), 170, k));
    }
  }
  reader_->closeRecordFile();
  std::filesystem::remove(path);
}

TEST_F(ReaderTest, FrameLandsAtTheStreamPositionAsSetSizeAndWriteWouldPutIt) {
  const RecordFileContent content = RichContent(Layout::V224);
  ASSERT_EQ(Open(reader_, WriteContent("position.rec", content)), S_OK);
  const Bytes& frame = content.streams[0].frames[2];
  // Old content 8 bytes longer than the frame shows what is cut off or left standing around it.
  const Bytes filler(frame.size() + 8, 0xAA);
  ULARGE_INTEGER frameSize;
  frameSize.QuadPart = frame.size();
  // The start of the stream, a place inside the frame's length, and one beyond the length that
  // SetSize leaves but still within the filler.
  for (const LONGLONG start : {LONGLONG{0}, LONGLONG{7}, LONGLONG(frame.size() + 5)}) {
    SCOPED_TRACE(start);
    LARGE_INTEGER at;
    at.QuadPart = start;
    // Each kind of stream against the same kind given SetSize and Write by hand.
    auto global = NewStream(), globalModel = NewStream();
    auto vector = NewVectorStream(), vectorModel = NewVectorStream();
    const std::pair<IStream*, IStream*> pairs[] = {{global.Get(), globalModel.Get()},
                                                   {vector.Get(), vectorModel.Get()}};
    for (const auto& [stream, model] : pairs) {
      for (IStream* s : {stream, model}) {
        s->Write(filler.data(), ULONG(filler.size()), nullptr);
        s->Seek(at, STREAM_SEEK_SET, nullptr);
      }
      // The model defines the right answer: SetSize takes the frame's size alone, without the
      // start position, and leaves the position where it was, so from 7 the write ends at size +
      // 7.
      model->SetSize(frameSize);
      model->Write(frame.data(), ULONG(frame.size()), nullptr);
      IStream* raw = stream;
      ASSERT_EQ(reader_->getFrameData(2, Type(0), &raw, nullptr, nullptr), S_OK);
      // The position matters as much as the bytes, since a caller may go on writing from there.
      EXPECT_EQ(StreamPosition(stream), StreamPosition(model));
    }
    EXPECT_EQ(StreamBytes(global), StreamBytes(globalModel));
    EXPECT_EQ(vector->bytes, vectorModel->bytes);
  }
}

TEST_F(ReaderTest, CallsFromSeveralThreadsAreSerialised) {
  const RecordFileContent content = RichContent(Layout::V340);
  ASSERT_EQ(Open(reader_, WriteContent("threads.rec", content)), S_OK);
  std::vector<std::thread> threads;
  // The threads only count mismatches; the one check is made on the main thread after they have
  // ended.
  std::atomic<int> wrong{0};
  for (int i = 0; i < 4; ++i) {
    // The thread number is copied because the loop changes it. The rest is shared by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      auto stream = NewStream();
      for (int round = 0; round < 200; ++round) {
        // In the same round the four threads ask for four different frames, so a call that picked
        // up another thread's state would return the wrong bytes. The reader is shared, but each
        // thread has its own stream.
        const ULONG k = ULONG(round + i) % 5;
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        IStream* raw = stream.Get();
        CBstr time;
        ULONG result = 0;
        if (reader_->getFrameData(k, Type(0), &raw, time.Receive(), &result) != S_OK ||
            StreamBytes(stream) != content.streams[0].frames[k])
          ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(ReaderTest, ReleaseRemovesTheEmptyWorkFolders) {
  // On a thread of its own, whose id names a root no other test shares.
  const auto path = WriteContent("20240101120000_20240101120059.rec", RichContent(Layout::V224));
  std::filesystem::path root;
  bool made = false;
  std::thread([&] {
    // Must be worked out on this thread, as the folder's name holds the id of the thread that
    // opens the file.
    root = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) /
           ("KesRecFiles_" + std::to_string(getpid()) + "_" + std::to_string(gettid()));
    auto reader = CreateReader();
    // Leaving early keeps made false, so a failed open shows up in the check after the join.
    if (!reader || Open(reader, path) != S_OK) return;
    // The recording's folder exists as soon as the file is open, before any decode.
    made = std::filesystem::is_directory(root / "20240101120000_20240101120059");
    // Drops the last reference, which is what has to remove both the recording's folder and the
    // root above it.
    reader.Reset();
  }).join();
  // Without this, the next check would also pass if no folder had ever been created.
  EXPECT_TRUE(made);
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(RecordStoreReader, JpegBufferSizeIsOneValueForTheProcess) {
  // Objects of this test's own copy of the class (the module keeps its own value).
  CComPtr<IKesReadRecordFileEx> a, b;
  ASSERT_EQ(platform::CreateComObject<CKesReadRecordFile>(IID_IKesReadRecordFileEx, a.ReceiveVoid()), S_OK);
  ASSERT_EQ(platform::CreateComObject<CKesReadRecordFile>(IID_IKesReadRecordFileEx, b.ReceiveVoid()), S_OK);
  // Expects the starting value, so no earlier test in this process may leave another one in this
  // copy of the class. Readers made by CreateReader change the module's value and do not count
  // here.
  EXPECT_EQ(CKesReadRecordFile::BufferSizeForEncodingToJpeg(), 2'097'152u);
  EXPECT_EQ(a->setBufferSizeForEncodingToJpeg(1 << 20), S_OK);
  EXPECT_EQ(CKesReadRecordFile::BufferSizeForEncodingToJpeg(), 1u << 20);
  // Set through the other object, and back to the starting value so that later tests find it
  // unchanged.
  EXPECT_EQ(b->setBufferSizeForEncodingToJpeg(2'097'152), S_OK);
  EXPECT_EQ(CKesReadRecordFile::BufferSizeForEncodingToJpeg(), 2'097'152u);
}

TEST_F(ReaderTest, CreatingAReaderLeavesTheLocaleAlone) {
  // Copied into a string, because the C library may reuse the buffer that nl_langinfo returns.
  const std::string codeset = nl_langinfo(CODESET);
  auto reader = CreateReader();
  ASSERT_EQ(Open(reader, WriteContent("locale.rec", RichContent(Layout::Before22))), S_OK);
  CBstr maker;
  ASSERT_EQ(reader->getMaker(maker.Receive()), S_OK);
  // The Japanese maker name has to come out right, so text conversion has really taken place
  // before the locale is checked again.
  EXPECT_EQ(maker.ToWide(), L"\u30AB\u30E1\u30E9 Maker");
  EXPECT_EQ(nl_langinfo(CODESET), codeset);
  EXPECT_STREQ(localeconv()->decimal_point, ".");
}

}  // namespace

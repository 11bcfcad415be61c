// The export job over real record files, the record store and the AVI writer: grouping by
// picture size, the 300-second split, frame times and the export range, files left out,
// cancelling, writer failures, the progress range and the result texts.
#include "ExportJobSupport.h"
#include "base/CResourceText.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

namespace {

using namespace exporttest;

constexpr std::int64_t kBase = 1704081600;  // 2024-01-01 04:00:00 UTC
constexpr std::int64_t kFar = kBase + 100000;

std::wstring T(int id) { return CResourceText::GetInstance()->GetText(id); }
std::wstring W(const fs::path& p) { return platform::Utf8ToWide(p.string()); }
fs::path P(const std::wstring& w) { return fs::path(platform::WideToUtf8(w)); }

class AviExportTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterRecordStore();
    small_ = new recordings::CVideoClip(recordings::MakeJpegClip(Folder("clip"), 120, 64, 48));
    wide_ = new recordings::CVideoClip(recordings::MakeJpegClip(Folder("clip"), 20, 80, 48));
  }
  static void TearDownTestSuite() {
    delete small_;
    delete wide_;
  }
  void SetUp() override {
    out_ = Folder("out");
    fs::remove_all(out_);
    fs::create_directories(out_);
    chosen_ = out_ / "export.avi";
  }

  // A record file of the first n pictures of a clip (repeated when n is larger).
  static fs::path Record(const std::string& name, const recordings::CVideoClip& clip, int n) {
    std::vector<Bytes> frames;
    for (int k = 0; k < n; ++k) frames.push_back(clip.frames[std::size_t(k) % clip.frames.size()]);
    return WriteJpegRecord(Folder("records") / name, frames, clip.width, clip.height);
  }
  static std::vector<Bytes> Frames(const recordings::CVideoClip& clip, int n) {
    std::vector<Bytes> frames;
    for (int k = 0; k < n; ++k) frames.push_back(clip.frames[std::size_t(k) % clip.frames.size()]);
    return frames;
  }

  // Runs the job on the entries over [begin, end].
  int Export(const std::vector<RecordFileEntry>& entries, std::int64_t begin = kBase, std::int64_t end = kFar,
             bool caption = false, IProgressCtrl* progress = nullptr) {
    job_ = std::make_unique<CAviFileCreater>(LoggingFactory(log_));
    job_->SetExport(entries, begin, end, L"Cam 1");
    job_->SetChoice(W(chosen_), CAviFileWrapper::CODEC_TYPE_MJPEG, caption);
    CCountingProgress own;
    return job_->Run(progress ? progress : &own, &cancel_);
  }
  fs::path Numbered(int n) const {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03d.avi", n);
    return out_ / ("export" + std::string(suffix));
  }
  std::vector<std::string> Outputs() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static recordings::CVideoClip* small_;
  static recordings::CVideoClip* wide_;
  fs::path out_, chosen_;
  CWriterLog log_;
  platform::CEvent cancel_{true, false};
  std::unique_ptr<CAviFileCreater> job_;
};

recordings::CVideoClip* AviExportTest::small_ = nullptr;
recordings::CVideoClip* AviExportTest::wide_ = nullptr;

// 250 seconds in five files: one file at the chosen path holding every recorded JPEG unchanged.
TEST_F(AviExportTest, OneGroupOf250SecondsGivesOneFile) {
  std::vector<RecordFileEntry> entries;
  std::vector<Bytes> all;
  for (int i = 0; i < 5; ++i) {
    const fs::path rec = Record("g250_" + std::to_string(i) + ".rec", *small_, 100);
    entries.push_back(Entry(kBase + 50 * i, kBase + 50 * (i + 1), rec));
    const auto frames = Frames(*small_, 100);
    all.insert(all.end(), frames.begin(), frames.end());
  }
  ASSERT_EQ(Export(entries), 1);
  EXPECT_EQ(Outputs(), std::vector<std::string>{"export.avi"});
  EXPECT_EQ(job_->GetResultText(), T(106110) + L"\nexport.avi\n");
  EXPECT_EQ(job_->GetResultText().find(T(106112)), std::wstring::npos);
  EXPECT_TRUE(job_->GetErrorText().empty());
  ASSERT_EQ(log_.starts.size(), 1u);
  EXPECT_EQ(log_.starts[0].path, W(chosen_));
  EXPECT_EQ(log_.starts[0].codec, 6);
  EXPECT_EQ(log_.starts[0].frames, 500);
  EXPECT_EQ(log_.starts[0].seconds, 250);
  const CProbe probe = Probe(chosen_);
  EXPECT_EQ(probe.codec, "mjpeg");
  EXPECT_EQ(probe.width, 64);
  EXPECT_EQ(probe.height, 48);
  EXPECT_EQ(probe.frames, 500);
  EXPECT_EQ(probe.rate, "2/1");
  EXPECT_EQ(PacketMd5s(chosen_), Md5sums(all));
}

// 900 seconds of recording: a new file at the first frame whose elapsed recording, in whole
// seconds, is above 301, then above 601; every file is started with the group's totals. The
// group is made of one-minute files (the player's continuous recording) or of one long file.
TEST_F(AviExportTest, NineHundredSecondsSplitEveryThreeHundred) {
  struct Case {
    const char* name;
    int files, seconds, frames;
    std::vector<int> counts;
  } cases[] = {
      {"15 one-minute files at 2 fps", 15, 60, 120, {604, 600, 596}},
      {"one 900-second file at 1 fps", 1, 900, 900, {302, 300, 298}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    log_ = CWriterLog();
    std::vector<RecordFileEntry> entries;
    for (int i = 0; i < c.files; ++i)
      entries.push_back(Entry(kBase + std::int64_t(c.seconds) * i, kBase + std::int64_t(c.seconds) * (i + 1),
                              Record("g900_" + std::to_string(c.seconds) + "_" + std::to_string(i) + ".rec",
                                     *small_, c.frames)));
    ASSERT_EQ(Export(entries), 1);
    const fs::path files[] = {chosen_, Numbered(1), Numbered(2)};
    ASSERT_EQ(log_.starts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(P(log_.starts[std::size_t(i)].path), files[i]);
      EXPECT_EQ(log_.starts[std::size_t(i)].frames, c.files * c.frames);
      EXPECT_EQ(log_.starts[std::size_t(i)].seconds, c.files * c.seconds);
      EXPECT_EQ(Probe(files[i]).frames, c.counts[std::size_t(i)]) << files[i];
    }
    EXPECT_EQ(job_->GetResultText(),
              T(106110) + T(106112) + L"\nexport.avi\nexport_001.avi\nexport_002.avi\n");
  }
}

TEST_F(AviExportTest, PictureSizeChangeStartsAnotherFile) {
  const std::vector<RecordFileEntry> entries = {
      Entry(kBase, kBase + 10, Record("size_a.rec", *small_, 20)),
      Entry(kBase + 10, kBase + 20, Record("size_b.rec", *wide_, 20)),
  };
  ASSERT_EQ(Export(entries), 1);
  EXPECT_EQ(job_->GetResultText(), T(106110) + T(106112) + L"\nexport.avi\nexport_001.avi\n");
  const CProbe first = Probe(chosen_), second = Probe(Numbered(1));
  EXPECT_EQ(first.width, 64);
  EXPECT_EQ(first.frames, 20);
  EXPECT_EQ(second.width, 80);
  EXPECT_EQ(second.frames, 20);
  ASSERT_EQ(log_.starts.size(), 2u);
  EXPECT_EQ(log_.starts[1].frames, 20);
  EXPECT_EQ(log_.starts[1].seconds, 10);
}

// Further names are cut from the chosen name only, never from its folder.
TEST_F(AviExportTest, FurtherNamesStayInTheChosenFolder) {
  struct Case {
    const char* chosen;
    const char* second;
  } cases[] = {{"export.avi", "export_001.avi"}, {"clip.AVI", "clip_001.AVI"}, {"a.b", "a.b_001.avi"},
               {"abcd", "abcd_001.avi"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    SetUp();
    log_ = CWriterLog();
    chosen_ = out_ / c.chosen;
    ASSERT_EQ(Export({Entry(kBase, kBase + 10, Record("name_a.rec", *small_, 2)),
                      Entry(kBase + 10, kBase + 20, Record("name_b.rec", *wide_, 2))}),
              1);
    EXPECT_EQ(Outputs(), (std::vector<std::string>{c.chosen, c.second}));
  }
}

TEST_F(AviExportTest, SixFilesListTheFirstTwoAndTheLast) {
  std::vector<RecordFileEntry> entries;
  for (int i = 0; i < 6; ++i)
    entries.push_back(Entry(kBase + 10 * i, kBase + 10 * (i + 1),
                            Record("six_" + std::to_string(i) + ".rec", i % 2 ? *wide_ : *small_, 5)));
  ASSERT_EQ(Export(entries), 1);
  EXPECT_EQ(Outputs().size(), 6u);
  EXPECT_EQ(job_->GetResultText(),
            T(106110) + T(106112) + L"\nexport.avi\nexport_001.avi\n     :\nexport_005.avi\n");
}

// Frame times: frame k of a file at rate N / L lies at B plus the whole seconds of k / r, where
// L is the file's whole length in seconds (at least 1); the range keeps frames whose time
// lies within it, ends included.
TEST_F(AviExportTest, FrameTimesAndTheExportRange) {
  struct Case {
    const char* name;
    int seconds, frames;
    std::int64_t from, to;  // the range, relative to the file's begin
    int written;
    const char* rate;
  } cases[] = {
      {"59 s of 236 frames: rate 4", 59, 236, 10, 100000, 196, "4/1"},
      {"begin equals end: 1 s", 0, 3, 0, 0, 3, "3/1"},
      {"a 900 s file is timed over 900 s", 900, 900, 0, 99, 100, "1/1"},
      {"a 60 s file is timed over 60 s", 60, 120, 30, 44, 30, "2/1"},
      {"range before the file", 60, 120, -100, -1, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    log_ = CWriterLog();
    const fs::path rec = Record("times.rec", *small_, c.frames);
    ASSERT_EQ(Export({Entry(kBase, kBase + c.seconds, rec)}, kBase + c.from, kBase + c.to), 1);
    ASSERT_EQ(log_.starts.size(), 1u);
    EXPECT_EQ(log_.starts[0].frames, c.frames);
    EXPECT_EQ(log_.starts[0].seconds, std::max(c.seconds, 1));
    EXPECT_EQ(int(log_.frames.size()), c.written);
    if (c.rate) {
      const CProbe probe = Probe(chosen_);
      EXPECT_EQ(probe.frames, c.written);
      EXPECT_EQ(probe.rate, c.rate);
    }
  }
}

// Files that cannot be opened, hold no frames or whose frame 0 is no picture take no part and
// do not break the group; a later frame that is no picture keeps the size of the picture
// before and is written as recorded, 24 bits per pixel.
TEST_F(AviExportTest, FilesWithoutPicturesAreLeftOut) {
  Bytes broken = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  broken.resize(400, 0x21);
  const fs::path junk = Folder("records") / "junk.rec";
  recordings::WriteFile(junk, Bytes(500, 0x11));
  std::vector<Bytes> mixed = Frames(*small_, 4);
  mixed[2] = broken;
  const std::vector<RecordFileEntry> entries = {
      Entry(kBase, kBase + 2, WriteJpegRecord(Folder("records") / "mixed.rec", mixed, 64, 48)),
      Entry(kBase + 2, kBase + 4, junk),
      Entry(kBase + 4, kBase + 6, Folder("records") / "missing.rec"),
      Entry(kBase + 6, kBase + 8, WriteJpegRecord(Folder("records") / "none.rec", {}, 64, 48)),
      Entry(kBase + 8, kBase + 10,
            WriteJpegRecord(Folder("records") / "badfirst.rec", {broken, small_->frames[0]}, 64, 48)),
      Entry(kBase + 10, kBase + 12, Record("after.rec", *small_, 4)),
  };
  ASSERT_EQ(Export(entries), 1);
  EXPECT_EQ(Outputs(), std::vector<std::string>{"export.avi"});
  ASSERT_EQ(log_.frames.size(), 8u);
  EXPECT_EQ(log_.frames[2].bytes, broken);
  EXPECT_EQ(log_.frames[2].width, 64);
  EXPECT_EQ(log_.frames[2].height, 48);
  EXPECT_EQ(log_.frames[2].bits, 24);
  std::vector<Bytes> expected = mixed;
  for (const Bytes& f : Frames(*small_, 4)) expected.push_back(f);
  EXPECT_EQ(PacketMd5s(chosen_), Md5sums(expected));
}

TEST_F(AviExportTest, CancelDuringTheSecondFileDeletesIt) {
  const fs::path rec = Record("cancel.rec", *small_, 900);
  log_.cancel = &cancel_;
  log_.cancelAt = 310;  // the second file starts at frame 302
  ASSERT_EQ(Export({Entry(kBase, kBase + 900, rec)}), 0);
  EXPECT_EQ(job_->GetResultText(), T(106111));
  EXPECT_EQ(Outputs(), std::vector<std::string>{"export.avi"});
  EXPECT_EQ(Probe(chosen_).frames, 302);
  EXPECT_EQ(log_.frames.size(), 311u);
}

// A writer failure ends the run with the failure's text and deletes the file being written;
// files finished before stay.
TEST_F(AviExportTest, WriterFailureShowsItsTextAndDeletesTheFile) {
  struct Case {
    int id, text, failAt;
    std::vector<std::string> left;
  } cases[] = {
      {101, 106114, 310, {"export.avi"}},
      {100, 106113, 0, {}},
      {102, 106115, 5, {}},
      {103, 106116, 605, {"export.avi", "export_001.avi"}},
      {7, 106117, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SetUp();
    log_ = CWriterLog();
    log_.failAt = c.failAt;
    log_.failId = c.id;
    const fs::path rec = Record("fail.rec", *small_, 900);
    ASSERT_EQ(Export({Entry(kBase, kBase + 900, rec)}), 0);
    EXPECT_EQ(job_->GetErrorText(), T(c.text));
    EXPECT_TRUE(job_->GetResultText().empty());
    EXPECT_EQ(Outputs(), c.left);
    for (const std::string& name : c.left) EXPECT_GT(Probe(out_ / name).frames, 0) << name;
  }
}

// The last file's index is written when it is ended: a failure there fails the run too.
TEST_F(AviExportTest, FailureEndingTheLastFileFailsTheRun) {
  log_.failClose = true;
  log_.failId = 101;
  ASSERT_EQ(Export({Entry(kBase, kBase + 10, Record("close.rec", *small_, 5))}), 0);
  EXPECT_EQ(job_->GetErrorText(), T(106114));
  EXPECT_TRUE(Outputs().empty());
}

// A full disk (here: the process's file-size limit): the run fails with text 106114 and
// leaves no partial file.
TEST_F(AviExportTest, FullDiskFailsWithItsText) {
  const fs::path rec = Record("full.rec", *small_, 900);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 64 * 1024;  // within the first file
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int result = Export({Entry(kBase, kBase + 900, rec)});
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(job_->GetErrorText(), T(106114));
  EXPECT_EQ(Outputs(), std::vector<std::string>{});
}

// A real write failure: the chosen folder is not there.
TEST_F(AviExportTest, UnwritableFolderFailsWithItsText) {
  chosen_ = out_ / "no such folder" / "export.avi";
  ASSERT_EQ(Export({Entry(kBase, kBase + 10, Record("nofolder.rec", *small_, 5))}), 0);
  EXPECT_EQ(job_->GetErrorText(), T(106113));
  EXPECT_TRUE(Outputs().empty());
}

// The range is 0 to 1000 for the first pass, then at most 32767 however many frames there are;
// positions never pass it.
TEST_F(AviExportTest, ProgressRangeStaysWithin32767) {
  recordings::CVideoClip tiny = recordings::MakeJpegClip(Folder("clip"), 4, 16, 16);
  struct Case {
    int frames;
    unsigned maximum;
  } cases[] = {{10, 11}, {32766, 32767}, {33000, 16500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    SetUp();
    log_ = CWriterLog();
    const fs::path rec = Record("many.rec", tiny, c.frames);
    CCountingProgress progress;
    ASSERT_EQ(Export({Entry(kBase, kBase + 1000, rec)}, kBase, kFar, false, &progress), 1);
    ASSERT_EQ(progress.ranges.size(), 2u);
    EXPECT_EQ(progress.ranges[0], (std::pair<unsigned, unsigned>(0, 1000)));
    EXPECT_EQ(progress.ranges[1], (std::pair<unsigned, unsigned>(0, c.maximum)));
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_LE(*std::max_element(progress.positions.begin(), progress.positions.end()), c.maximum);
    EXPECT_GE(progress.positions.back() + 1, c.maximum);
  }
}

// H.264 recordings are decoded by the record store; the export writes their pictures.
TEST_F(AviExportTest, H264RecordExportsItsDecodedPictures) {
  const recordings::CVideoClip h264 = recordings::MakeH264Clip(Folder("clip"), 10, 5, 160, 120);
  const fs::path rec = Folder("records") / "h264.rec";
  fs::remove(rec);
  ASSERT_EQ(recordings::WriteRecording(
                rec, recordings::CRecording::Of(h264, u"H264", recordings::models::kNoWavelizer, 340)),
            0);
  ASSERT_EQ(Export({Entry(kBase, kBase + 1, rec)}), 1);
  const CProbe probe = Probe(chosen_);
  EXPECT_EQ(probe.codec, "mjpeg");
  EXPECT_EQ(probe.width, 160);
  EXPECT_EQ(probe.height, 120);
  EXPECT_EQ(probe.frames, 10);
  const Bytes decoded = DecodedPictures(chosen_);
  ASSERT_EQ(decoded.size(), h264.reference.size());
  EXPECT_GE(recordings::Psnr(decoded.data(), h264.reference.data(), decoded.size()), 30.0);
}

}  // namespace

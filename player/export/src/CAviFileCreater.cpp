/*
 * Turns a list of record files into one or more AVI files. Run makes a reader for each record
 * file, counts the frames for the progress bar, lets GroupBySize cut the list where the picture
 * size changes, and then times, clips and writes the frames group by group, with or without the
 * caption. A new output file starts with each group and after about five minutes of video within
 * one. SetExport and SetChoice supply the input and must come before Run; GetErrorText and
 * GetResultText give its outcome afterwards.
 */
#include "CAviFileCreaterImpl.h"

#include "platform/clock.h"
#include "platform/com.h"
#include "platform/text.h"
#include "platform/work_folder.h"
#include "base/CResourceText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <filesystem>

namespace {

constexpr int kTextDone = 106110;
constexpr int kTextCancelled = 106111;
constexpr int kTextSeveralFiles = 106112;
constexpr int kTextWriterError100 = 106113;  // ids 100 to 103 map to 106113 to 106116
constexpr int kTextWriterErrorOther = 106117;

constexpr double kSplitSeconds = 300;
constexpr double kFirstSplit = 301;

std::wstring WriterErrorText(int id) {
  if (id >= 100 && id <= 103) return AviExportText(kTextWriterError100 + (id - 100));
  return AviExportText(kTextWriterErrorOther);
}

// "%s_%03d.%s": the chosen path without its last 4 characters (".avi"), the number, and its
// last 3 characters. A path whose name does not end in a dot and three characters keeps its
// whole name and gets "avi", so that the cut never reaches into the folder.
std::wstring NumberedPath(const std::wstring& chosen, int number) {
  const std::size_t slash = chosen.rfind(L'/');
  const std::size_t name = slash == std::wstring::npos ? 0 : slash + 1;
  // At least one character must stand before the dot. "/out/clip.avi" with number 2 gives
  // "/out/clip_002.avi", while "/out/.avi" with number 1 counts as having no extension and gives
  // "/out/.avi_001.avi".
  const bool extension = chosen.size() >= name + 5 && chosen[chosen.size() - 4] == L'.';
  const std::wstring stem = extension ? chosen.substr(0, chosen.size() - 4) : chosen;
  const std::wstring suffix = extension ? chosen.substr(chosen.size() - 3) : std::wstring(L"avi");
  wchar_t digits[16];
  std::swprintf(digits, 16, L"_%03d.", number);
  return stem + digits + suffix;
}

// "/x/a.avi" gives "/x", "/a.avi" gives "/", and a bare name gives an empty folder.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return std::wstring();
  return slash == 0 ? std::wstring(L"/") : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Puts a path back together from FolderOf and NameOf. The root already ends in a slash, so "/" and
// "a.avi" give "/a.avi"; an empty folder leaves the bare name relative.
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  return folder.back() == L'/' ? folder + name : folder + L"/" + name;
}

// The caption's time text, "%Y/%m/%d %H:%M:%S" in local time, without any locale.
std::wstring CaptionTime(std::int64_t time) {
  std::tm t{};
  // A time that cannot be converted gives an empty text, so the frame is captioned without a time.
  if (!platform::LocalTime64(time, &t)) return std::wstring();
  wchar_t text[32];
  std::swprintf(text, 32, L"%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return text;
}

// The progress position, kept within the range.
class CProgress {
 public:
  explicit CProgress(IProgressCtrl* control) : m_control(control) {}
  // The position is not reset, so the steps made while opening the readers count towards the
  // second range too.
  void SetRange(unsigned maximum) {
    m_maximum = maximum;
    if (m_control) m_control->SetRange(0, maximum);
  }
  void Advance() {
    ++m_position;
    // Counting goes on without a control, because Run derives the final range from Position(). The
    // clamp is needed since rounding in Run can yield more steps than the range holds.
    if (m_control) m_control->SetPos(std::min(m_position, m_maximum));
  }
  unsigned Position() const { return m_position; }

 private:
  IProgressCtrl* m_control;
  unsigned m_maximum = 0;
  unsigned m_position = 0;
};

// One record file of an output group with its frame times.
struct CTimedFile {
  CFileImageReader* reader = nullptr;
  std::int64_t frames = 0;
  double rate = 1;  // frames per second
  std::vector<std::int64_t> times;
};

// Frame k's time: the entry's begin plus the whole seconds of k / r, accumulated as the
// recording's own clock does (60 times the whole minutes plus the truncated rest).
CTimedFile TimeFile(CFileImageReader& reader, const RecordFileEntry& entry, std::int64_t* seconds) {
  CTimedFile file;
  file.reader = &reader;
  // At least one frame keeps the rate above zero, so that 1.0 / rate stays finite.
  file.frames = reader.GetFrameCount() > 0 ? reader.GetFrameCount() : 1;
  // The file's length in seconds, at least 1.
  const std::int64_t length = std::max<std::int64_t>(entry.end - entry.begin, 1);
  *seconds = length;
  // 40 frames over 10 seconds give a rate of 4: frames 0 to 3 get the entry's begin, frames 4 to 7
  // one second more, and frame 39 nine seconds more.
  file.rate = double(file.frames) / double(length);
  file.times.resize(std::size_t(file.frames));
  double t = 0;
  for (std::int64_t k = 0; k < file.frames; ++k) {
    const std::int64_t minutes = std::int64_t(t / 60);
    file.times[std::size_t(k)] = entry.begin + minutes * 60 + std::int64_t(std::fmod(t, 60.0));
    t += 1.0 / file.rate;
  }
  return file;
}

}  // namespace

std::wstring AviExportText(int id) { return CResourceText::GetInstance()->GetText(id); }

CAviFileCreater::Impl::Impl(WriterFactory writerFactory) : factory(std::move(writerFactory)) {}

// An empty factory, as the default constructor passes, means the plain AVI writer.
std::unique_ptr<CAviFileWrapper> CAviFileCreater::Impl::MakeWriter() const {
  return factory ? factory() : std::make_unique<CAviFileWrapper>();
}

// Compares each file with the last group only, which keeps the recording order: sizes A, A, B, A
// make three groups. Run must have filled the readers and called IsValid on them first, as the
// frame count comes from there.
std::vector<CAviFileCreater::Impl::Group> CAviFileCreater::Impl::GroupBySize() {
  std::vector<Group> groups;
  platform::CImage picture;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto it = readers.find(files[i].path);
    if (it == readers.end() || !it->second) continue;
    CFileImageReader& reader = *it->second;
    // A file without frames, or whose first picture cannot be decoded, is left out of the export
    // here.
    if (reader.GetFrameCount() <= 0 || !reader.LoadImage(picture, 0)) continue;
    if (groups.empty() || groups.back().width != picture.GetWidth() || groups.back().height != picture.GetHeight())
      groups.push_back(Group{picture.GetWidth(), picture.GetHeight(), {}});
    groups.back().entries.push_back(i);
  }
  return groups;
}

// Output files finished earlier in the run stay on disk.
void CAviFileCreater::Impl::DeleteLastFile() {
  if (outputPaths.empty()) return;
  platform::RemoveFile(std::filesystem::path(platform::WideToUtf8(outputPaths.back())));
}

// Returns 1 when everything was written, and 0 after an error, a cancel or an exception.
int CAviFileCreater::Impl::Run(IProgressCtrl* control, platform::CEvent* cancel) {
  const HRESULT com = CoInitialize(nullptr);
  std::unique_ptr<CAviFileWrapper> writer;
  outputPaths.clear();
  outputNames.clear();
  bool done = false;
  try {
    writer = MakeWriter();
    progress = control;
    CProgress bar(control);
    // A provisional range for opening the readers. That pass makes fewer than 200 steps: 199 files
    // give 199, and 250 files, with a step of 2, give 125.
    bar.SetRange(1000);

    // First pass: a reader per record file, and the total of their frames.
    readers.clear();
    std::int64_t totalFrames = 0;
    const std::size_t fileStep = files.size() > 100 ? files.size() / 100 : 1;
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto reader = std::make_shared<CFileImageReader>(files[i].path);
      readers[files[i].path] = reader;
      // IsValid must come first, since it stores the count that GetFrameCount returns.
      if (reader->IsValid() && reader->GetFrameCount() > 0) totalFrames += reader->GetFrameCount();
      if (i % fileStep == 0) bar.Advance();
    }

    // The frames' range: at most 32767 steps.
    const std::int64_t steps = std::int64_t(bar.Position()) + totalFrames;
    std::int64_t frameStep = 1;
    if (steps < 32768) {
      bar.SetRange(unsigned(steps));
    } else {
      // Rounds up so that the range stays within 32767. With 100 steps made and 99900 frames,
      // steps is 100000, frameStep 4 and the range 25000; the frames then add 24975 steps to the
      // 100, and CProgress cuts the surplus off.
      frameStep = (steps + 32766) / 32767;
      bar.SetRange(unsigned(steps / frameStep));
    }

    const std::vector<Group> groups = GroupBySize();
    int counter = 0;
    std::int64_t framesWritten = 0;
    platform::CImage picture;
    bool stopped = false;
    std::vector<std::uint8_t> noBytes;
    // Records the file before the writer opens it, so that DeleteLastFile also finds one that
    // fails at the start.
    const auto startFile = [&](const std::wstring& chosen) {
      outputNames.push_back(NameOf(chosen));
      outputPaths.push_back(Join(FolderOf(chosen), outputNames.back()));
      return outputPaths.back();
    };

    for (std::size_t g = 0; g < groups.size() && !stopped; ++g) {
      std::wstring output = g == 0 ? path : NumberedPath(path, counter);
      // The counter is shared by groups and time splits, so no number is used twice. Three groups
      // without splits give clip.avi, clip_001.avi and clip_002.avi.
      if (groups.size() > 1) ++counter;
      output = startFile(output);

      std::vector<CTimedFile> timed;
      std::int64_t groupFrames = 0, groupSeconds = 0;
      for (const std::size_t index : groups[g].entries) {
        std::int64_t seconds = 0;
        timed.push_back(TimeFile(*readers[files[index].path], files[index], &seconds));
        groupFrames += timed.back().frames;
        groupSeconds += seconds;
      }
      // The totals cover the whole group before clipping, because the writer derives the frame
      // rate from them: 9000 frames in 600 seconds play at 15 a second. Each split part gets the
      // same totals and so the same rate.
      const int totalsFrames = int(std::min<std::int64_t>(groupFrames, INT32_MAX));
      const int totalsSeconds = int(std::min<std::int64_t>(groupSeconds, INT32_MAX));
      // Also ends the previous group's file. The result is not read here: after a failed start the
      // writer has no open file, and the next AppendFrame returns an error.
      writer->Initialize(output, codecType, totalsFrames, totalsSeconds);

      double elapsed = 0;
      double threshold = kFirstSplit;
      for (std::size_t f = 0; f < timed.size() && !stopped; ++f) {
        const CTimedFile& file = timed[f];
        const RecordFileEntry& entry = files[groups[g].entries[f]];
        // The times never decrease, so a count of frames outside the range serves as an index.
        // Times 10, 10, 11, 11, 12 with begin and end both 11 give first 2 and last 4; frames
        // exactly on either limit are kept.
        std::int64_t first = 0, last = file.frames;
        if (entry.begin < begin)
          first = std::count_if(file.times.begin(), file.times.end(), [&](std::int64_t t) { return t < begin; });
        if (entry.end > end)
          last -= std::count_if(file.times.begin(), file.times.end(), [&](std::int64_t t) { return t > end; });

        for (std::int64_t k = first; k < last; ++k) {
          // The first file ends when elapsed reaches 302, as floor(301.9) is not above 301; the
          // next one ends at 602. Testing before the write means a part is opened only when a
          // frame is waiting for it.
          if (std::floor(elapsed) > threshold) {
            threshold += kSplitSeconds;
            if (counter == 0) counter = 1;
            const std::wstring next = startFile(NumberedPath(path, counter++));
            writer->Initialize(next, codecType, totalsFrames, totalsSeconds);
          }
          elapsed += 1.0 / file.rate;
          const std::wstring timeText = CaptionTime(file.times[std::size_t(k)]);
          const bool loaded = file.reader->LoadImage(picture, int(k));
          std::int32_t status;
          if (embedCaption) {
            status = AppendCaptionedFrame(picture, timeText, cameraName, *writer);
          } else {
            std::size_t count = 0;
            // The stored JPEG goes out without re-encoding; the decoded picture only supplies its
            // size and depth. Null bytes are passed on with count 0, which the writer rejects.
            const std::uint8_t* bytes = file.reader->GetFrameBytes(int(k), count);
            status = writer->AppendFrame(picture.GetWidth(), picture.GetHeight(), bytes, bytes ? count : 0,
                                         loaded ? picture.GetBPP() : 24);
          }
          if (status < 0) {
            errorText = WriterErrorText(writer->GetLastErrorId());
            stopped = true;
            break;
          }
          // A timeout of 0 only polls the event. done stays false on a cancel, so the file in
          // progress is deleted below.
          if (cancel && platform::WaitForSingleObject(cancel, 0) == platform::WAIT_OBJECT_0) {
            resultText = AviExportText(kTextCancelled);
            stopped = true;
            break;
          }
          if (++framesWritten % frameStep == 0) bar.Advance();
        }
      }
    }

    // Ending the last file writes its index: a failure there fails the run like any write.
    if (!stopped && !writer->Close()) {
      errorText = WriterErrorText(writer->GetLastErrorId());
      stopped = true;
    }
    if (!stopped) {
      resultText = AviExportText(kTextDone);
      if (outputNames.size() > 1) resultText += AviExportText(kTextSeveralFiles);
      resultText += L"\n";
      const std::size_t n = outputNames.size();
      for (std::size_t i = 0; i < n; ++i) {
        // From five files on, only the first two and the last are named: six files give names 1
        // and 2, a line with a colon, and name 6.
        if (n >= 5 && i >= 2 && i + 1 < n) {
          if (i == 2) resultText += L"     :\n";
          continue;
        }
        resultText += outputNames[i] + L"\n";
      }
      done = true;
    }
  } catch (...) {
    // A reader that cannot be made, memory: the run fails with the error text left as it is.
    done = false;
  }
  writer.reset();  // ends the file being written
  // S_FALSE, returned on a thread where COM is already initialised, counts as success and needs
  // its matching call too; a failed CoInitialize must not be balanced.
  if (SUCCEEDED(com)) CoUninitialize();
  // Must follow writer.reset(), so that the file is closed before it is removed.
  if (!done) DeleteLastFile();
  progress = nullptr;
  return done ? 1 : 0;
}

CAviFileCreater::CAviFileCreater() : CAviFileCreater(WriterFactory()) {}

CAviFileCreater::CAviFileCreater(WriterFactory factory) : m_impl(std::make_unique<Impl>(std::move(factory))) {}

// Defined here because unique_ptr can destroy Impl only where it is a complete type.
CAviFileCreater::~CAviFileCreater() = default;

void CAviFileCreater::SetExport(const std::vector<RecordFileEntry>& files, std::int64_t begin, std::int64_t end,
                                const std::wstring& cameraName) {
  m_impl->files = files;
  m_impl->begin = begin;
  m_impl->end = end;
  m_impl->cameraName = cameraName;
}

void CAviFileCreater::SetChoice(const std::wstring& path, int codecType, bool embedCaption) {
  m_impl->path = path;
  m_impl->codecType = codecType;
  m_impl->embedCaption = embedCaption;
}

std::wstring CAviFileCreater::GetFolder() const {
  // The path with its last component removed; the root stays "/".
  return FolderOf(m_impl->path);
}

bool CAviFileCreater::GetEmbedCaption() const { return m_impl->embedCaption; }

int CAviFileCreater::Run(IProgressCtrl* control, platform::CEvent* cancel) { return m_impl->Run(control, cancel); }

std::wstring CAviFileCreater::GetErrorText() const { return m_impl->errorText; }

// Holds the closing text with the file names, or the cancel text; a failed write sets the error
// text instead.
std::wstring CAviFileCreater::GetResultText() const { return m_impl->resultText; }

// index-hour-list: the record-file parser's job for one hour of 3,600 one-second record files
// (names only, empty files) in its two half-hour folders, from CRecordFileParser::Request to
// the job's finished notice, best of 20 jobs; against the best of 20 runs of
//   find FOLDER1 FOLDER2 -name '*.dat' | sort > /dev/null
// on the same folders. Both list two folders, keep the record-file names and sort them; the
// parser also turns two stamps per name into times. Files per second.
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "BenchSupport.h"
#include "index/CCameraRecordInfo.h"
#include "index/CRecordFileParser.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

constexpr int kRuns = 20;
constexpr int kFiles = 3600;

// Counts finished-job notices.
class CNoticeListener : public CCameraRecordInfo::IParserListener {
 public:
  void OnCameraFound(CameraRecordEntry) override {}
  void OnDateFound(std::wstring) override {}
  void OnTimeFound(std::wstring, std::wstring) override {}
  void OnFileFound(RecordFileEntry) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_notices;
    m_changed.notify_all();
  }
  void OnCameraSelected(CameraRecordEntry) override {}
  void OnDateTimeSelected(int, int, int, int, int, int, int) override {}
  void OnSelectionCleared() override {}

  bool WaitFor(int notices) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_notices >= notices; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_notices = 0;
};

std::string Stamp(std::int64_t time) {
  std::tm t{};
  platform::LocalTime64(time, &t);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return text;
}

}  // namespace

int main() {
  bench::TempFolder folder("index-hour-list");
  if (!folder) return 1;
  const bench::fs::path first = folder.Path() / "Cam/20091023/1000", second = folder.Path() / "Cam/20091023/1030";
  bench::fs::create_directories(first);
  bench::fs::create_directories(second);
  std::tm fields = platform::LocalFields(2009, 10, 23, 10, 0, 0);
  const std::int64_t hour = platform::MakeTime64(&fields);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = Stamp(hour + i) + "_" + Stamp(hour + i + 1) + ".dat";
    std::ofstream((i < kFiles / 2 ? first : second) / name);
  }

  double ours = 1e9;
  {
    CRecordFileParser parser;
    CNoticeListener listener;
    parser.AddListener(&listener);
    for (int run = 0; run < kRuns; ++run) {
      auto job = std::make_shared<CRecordFileParser::JOB_ITEM>();
      job->keyPath = platform::Utf8ToWide((folder.Path() / ("run" + std::to_string(run)) / "20091023/10").string());
      job->folders = {platform::Utf8ToWide(first.string()), platform::Utf8ToWide(second.string())};
      job->results = std::make_shared<std::vector<RecordFileEntry>>();
      const auto start = bench::Clock::now();
      parser.Request(job, 1);
      if (!listener.WaitFor(run + 1)) {
        std::fprintf(stderr, "index-hour-list: the job did not finish\n");
        return 1;
      }
      ours = std::min(ours, bench::Seconds(start));
      if (job->results->size() != static_cast<std::size_t>(kFiles)) {
        std::fprintf(stderr, "index-hour-list: %zu entries, not %d\n", job->results->size(), kFiles);
        return 1;
      }
      // The worker rests 100 ms after each job: the next one starts from an idle worker.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    parser.RemoveListener(&listener);
  }

  double peer = 1e9;
  const std::string command =
      "find " + bench::Quoted(first) + " " + bench::Quoted(second) + " -name '*.dat' | sort > /dev/null";
  for (int run = 0; run < kRuns; ++run) {
    const auto start = bench::Clock::now();
    if (!bench::Run(command)) {
      std::fprintf(stderr, "index-hour-list: the peer failed\n");
      return 1;
    }
    peer = std::min(peer, bench::Seconds(start));
  }
  bench::PrintResult("index-hour-list", kFiles / ours, kFiles / peer, "files/s");
  return 0;
}

/*
 * A worker thread turns the picture files arriving in a folder into numbered events for a
 * listener. ThreadMain reads the settings and picks one of two polling loops, which share the
 * name-sorted list that ScanFolder fills. In the JPEG loop DeliverEvents looks for the end of the
 * first run of pictures, and DeliverRun hands that run over from the front of the list, deleting
 * the files. In the Sony loop the files of one date-time go to a parser, which returns pictures
 * through DeliverFrame. In both, the pictures of an event are sent before its times, and the event
 * number rises only after those.
 */
#include "events/EventBinaryThread.h"

#include "events/Parser.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "KestraLib/ThrowSite.h"
#include "platform/text.h"
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>

namespace events {

namespace {

constexpr KestraLib::CThrowSite kSite{"$Rev: 171 $", "./EventBinaryThread.cpp"};

// The largest picture read: larger files are reported as unmatched and left in the folder.
constexpr std::uint64_t kMaxPictureBytes = 16u << 20;

// Names are ordered as sequences of UTF-16 code units.
void AppendUtf16(const std::wstring& text, std::u16string& out) {
  // Earlier content is dropped, so a buffer can be used again.
  out.clear();
  for (wchar_t c : text) {
    const auto unit = static_cast<std::uint32_t>(c);
    if (unit >= 0x10000 && unit <= 0x10FFFF) {
      // Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
      // upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((unit - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((unit - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(unit));
    }
  }
}

bool NameLess(const std::wstring& a, const std::wstring& b) {
  // Below 0xD800 both orders agree, so the plain comparison serves and no buffers are built. Above
  // it they can differ: 0x1F600 is greater than 0xFF21 as a code point, but its first unit 0xD83D
  // sorts before 0xFF21.
  const bool wide = std::any_of(a.begin(), a.end(), [](wchar_t c) { return c >= 0xD800; }) ||
                    std::any_of(b.begin(), b.end(), [](wchar_t c) { return c >= 0xD800; });
  if (!wide) return a < b;
  std::u16string ua, ub;
  AppendUtf16(a, ua);
  AppendUtf16(b, ub);
  return ua < ub;
}

// Gap from entry a to a later entry b, in milliseconds.
std::int64_t Gap(const CEventBinaryThread::CEventFileObject& a,
                 const CEventBinaryThread::CEventFileObject& b) {
  // From 10:00:01 and 200 ms to 10:00:03 and 50 ms this gives 2000 + 50 - 200 = 1850. The result
  // is negative when the later name carries an earlier time.
  return platform::DiffSeconds(b.time, a.time) * 1000 + std::int64_t(b.milliseconds) -
         std::int64_t(a.milliseconds);
}

// Products of the configuration kept in their low 32 bits, without signed overflow.
int LowProduct(unsigned value, unsigned factor) { return static_cast<int>(value * factor); }

}  // namespace

// The listener is held by pointer and must outlive the thread. It may be null, so the loops test
// it before they call it.
CEventBinaryThread::CEventBinaryThread(const KestraLib::CKeyValueList& list,
                                       const KestraLib::CEventMotionConfig& config,
                                       KestraLib::IEventThreadCallback* listener)
    : m_listener(listener), m_config(config), m_list(list) {}

// The worker uses the members, so it has to be joined before they are destroyed.
CEventBinaryThread::~CEventBinaryThread() { StopAndJoin(); }

bool CEventBinaryThread::EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  // Both texts must end together; a mere prefix is not equal.
  return i == a.size() && b[i] == 0;
}

// Age is counted from the creation time the folder listing gave, not from the camera time in the
// name.
std::int64_t CEventBinaryThread::AgeSeconds(const CEventFileObject& entry) {
  return platform::DiffSeconds(platform::COleDateTime::Now(), entry.created);
}

// Compiles the pattern on each call; the scan uses m_matcher instead, which is compiled once per
// thread run.
bool CEventBinaryThread::MatchFileName(const std::wstring& name, const std::wstring& pattern,
                                       CFileNameFields& fields) {
  return CFileNameMatcher(pattern).Match(name, fields);
}

void CEventBinaryThread::ThreadMain() {
  m_eventNumber = 1;
  // No event has this number, so the first one is announced.
  m_announcedEvent = -1;
  try {
    m_folder = m_config.GetFolder();
    m_preImage = m_config.GetPreImage();
    // Held in milliseconds from here on; the age tests divide by 1000 again.
    m_receiveTimeOut = LowProduct(static_cast<unsigned>(m_config.GetReceiveTimeOut()), 1000);
    m_intervalAddSec = m_config.GetIntervalAddSec();
    // Megabytes to bytes: 64 becomes 67108864. Zero switches the size limit off.
    m_limitBytes = static_cast<std::uint32_t>(m_config.GetLimitMegaBytes()) << 20;
    m_limitMilliseconds = LowProduct(m_config.GetLimitSeconds(), 1000);
  } catch (const std::exception&) {
    // The first key that is missing or of another type ends the reads; the rest keep their
    // values.
  }
  std::wstring type = L"jpeg";
  if (auto it = m_parameters.find(L"regex"); it != m_parameters.end()) m_pattern = it->second;
  if (auto it = m_parameters.find(L"model"); it != m_parameters.end()) m_model = it->second;
  if (auto it = m_parameters.find(L"type"); it != m_parameters.end()) type = it->second;

  // The two numbers are the source lines the listener is given for an empty folder setting and for
  // a folder that cannot be opened.
  if (ReportStartError(79, 99)) return;
  m_isPanasonic = EqualsNoCase(m_model, L"Panasonic I-PRO");
  m_isSanyo = EqualsNoCase(m_model, L"SANYO_VCC-HD");
  m_matcher = std::make_unique<CFileNameMatcher>(m_pattern);
  RunReported(
      [&] {
        // Any type other than these two runs no loop.
        if (EqualsNoCase(type, L"jpeg")) {
          RunJpegLoop();
        } else if (EqualsNoCase(type, L"sony")) {
          RunSonyLoop();
        }
      },
      135);
}

KestraLib::CException_LogicError CEventBinaryThread::LogicError(int line) const {
  return KestraLib::CException_LogicError(m_revision, kSite.source, line, L"");
}

// Returns true when the thread must not start, with or without a listener to tell. On success
// m_folder is left trimmed, the form in which later paths are built.
bool CEventBinaryThread::ReportStartError(int emptyLine, int unlistedLine) {
  int line = 0;
  if (m_folder.empty()) {
    line = emptyLine;
  } else {
    m_folder = platform::TrimFolder(m_folder);
    if (!FolderExists()) line = unlistedLine;
  }
  if (line == 0) return false;
  if (m_listener != nullptr) {
    const auto error = LogicError(line);
    m_listener->OnBeforeThreadStop(KestraLib::CTimeStamp(), &error);
  }
  return true;
}

bool CEventBinaryThread::FolderExists() const {
  // O_DIRECTORY makes the open fail on anything but a directory. A folder without read permission
  // counts as missing too.
  const int fd = ::open(platform::WideToUtf8(m_folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void CEventBinaryThread::RunJpegLoop() {
  if (m_listener != nullptr) m_listener->OnAfterThreadStart(KestraLib::CTimeStamp());
  // The list lives across passes: a run that is not ready yet stays in it and is judged again with
  // whatever has arrived since.
  FileList list;
  while (!IsRequiredStop()) {
    if (!FolderExists()) {
      if (m_listener != nullptr) {
        const auto error = LogicError(m_vanishedLine);
        m_listener->OnBeforeThreadStop(KestraLib::CTimeStamp(), &error);
      }
      // Leaves at once, so the listener gets the error notice and not the regular stop notice
      // below as well.
      return;
    }
    if (!IsRequiredStop()) ScanFolder(list);
    if (!IsRequiredStop()) DeliverEvents(list);
    WaitStopOrTimeout(500);
  }
  if (m_listener != nullptr) m_listener->OnBeforeThreadStop(KestraLib::CTimeStamp(), nullptr);
}

void CEventBinaryThread::ScanFolder(FileList& list) {
  std::vector<platform::FolderEntry> entries;
  // A failed listing leaves the list as it was, and the next pass tries again.
  if (!platform::ListFolder(m_folder, entries)) return;
  const auto unmatched = [this](const std::wstring& name) {
    if (m_listener != nullptr) m_listener->OnUnmatchedFile(PathOf(name));
  };
  for (const platform::FolderEntry& item : entries) {
    if (IsRequiredStop()) return;
    if (item.name == L"." || item.name == L"..") continue;
    if (item.kind == platform::FolderEntryKind::kDirectory && item.name[0] == L'.') continue;
    // Links, FIFOs and devices are never opened, and pictures too large to hold stay put.
    if (item.kind == platform::FolderEntryKind::kOther ||
        (item.kind == platform::FolderEntryKind::kRegular && item.size > kMaxPictureBytes)) {
      unmatched(item.name);
      continue;
    }
    auto entry = std::make_unique<CEventFileObject>();
    CFileNameFields fields;
    // A name whose time the time stamps cannot hold would stop every later thread on the
    // same file: it counts as not matched.
    if (!m_matcher->Match(item.name, fields)) {
      unmatched(item.name);
      continue;
    }
    entry->name = item.name;
    entry->time = fields.time;
    entry->milliseconds = fields.milliseconds;
    entry->sequence = fields.sequence;
    entry->tag = fields.tag;
    if (!HasStamp(*entry)) {
      unmatched(item.name);
      continue;
    }
    // The search relies on the list being sorted by NameLess, and inserting at the place found
    // keeps it so. DeliverEvents needs this order to see neighbouring pictures side by side.
    const auto at = std::lower_bound(list.begin(), list.end(), item.name,
                                     [](const std::unique_ptr<CEventFileObject>& e, const std::wstring& n) {
                                       return NameLess(e->name, n);
                                     });
    // A file already listed keeps its first entry, including the creation time its age is counted
    // from.
    if (at != list.end() && (*at)->name == item.name) continue;
    entry->created = platform::COleDateTime::FromTime64(item.created);
    list.insert(at, std::move(entry));
  }
}

KestraLib::CTimeStamp CEventBinaryThread::MakeStamp(const CEventFileObject& entry) const {
  platform::COleDateTime t = entry.time;
  int ms = entry.milliseconds;
  // For 12:00:58 with sub-second number 3, a Panasonic stamp is 12:01:01, while a Sanyo number is
  // first lowered to 2 and gives 12:01:00.
  if (m_isSanyo && ms > 0) --ms;
  if (m_isPanasonic || m_isSanyo) {
    // The sub-second number counts whole seconds for these models.
    t = t.AddSeconds(ms);
    ms = 0;
  }
  return KestraLib::CTimeStamp(t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(),
                               t.GetSecond(), ms);
}

// Builds the stamp just to see whether it throws. Entries that fail are kept off the list, so
// DeliverRun can build the same stamp again halfway through a run.
bool CEventBinaryThread::HasStamp(const CEventFileObject& entry) const {
  try {
    MakeStamp(entry);
    return true;
  } catch (const KestraLib::CException&) {
    return false;
  }
}

int CEventBinaryThread::AverageInterval(const FileList& list) const {
  // Only the gaps before the first one above this limit are averaged, so a long pause between
  // events does not raise the mean. With 2 s added and a 5000 ms timeout the limit is 7000: gaps
  // of 1000, 2000 and 30000 average 1500. Without a usable gap the timeout stands in.
  const std::int64_t limit = std::int64_t(m_intervalAddSec) * 1000 + m_receiveTimeOut;
  std::int64_t sum = 0;
  std::int64_t count = 0;
  for (std::size_t k = 1; k < list.size(); ++k) {
    const std::int64_t gap = Gap(*list[k - 1], *list[k]);
    if (gap > limit) break;
    sum += gap;
    ++count;
  }
  return count > 0 ? static_cast<int>(sum / count) : m_receiveTimeOut;
}

bool CEventBinaryThread::IsTimeLimitReached(const CEventFileObject& entry) const {
  if (m_limitMilliseconds == 0) return false;
  const std::int64_t elapsed = platform::DiffSeconds(entry.time, m_runStart) * 1000 +
                               std::int64_t(entry.milliseconds) - m_runStartMilliseconds;
  // The start's milliseconds are taken off both sides, so the limit runs from the whole second of
  // the start. With a limit of 10000 and a start at 12:00:00.400, a picture at 12:00:10.000 has
  // 9600 elapsed against 9600 and reaches it. Pictures timed before the start never do.
  return elapsed >= 0 && elapsed >= std::int64_t(m_limitMilliseconds) - m_runStartMilliseconds;
}

// Each call adds to the running total, so an entry must be passed at most once per walk. A file
// that cannot be counted leaves the total unchanged.
std::uint32_t CEventBinaryThread::AddFileSize(const CEventFileObject& entry) {
  const std::wstring path = PathOf(entry.name);
  struct stat st {};
  // Only a regular file that nobody writes any more opens for a shared read.
  if (::lstat(platform::WideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      !m_useProbe.IsInUse(path))
    m_runBytes += static_cast<std::uint32_t>(st.st_size);
  return m_runBytes;
}

// Walks the list once, with run holding the number of entries before e in the current run. An
// entry that opens a gap, changes the sequence number or reaches a limit is the first of the next
// run, not part of the one delivered.
void CEventBinaryThread::DeliverEvents(FileList& list) {
  const std::size_t n = list.size();
  // With the mean of 1500 ms and 2 s added, pictures up to 3500 ms apart belong together.
  const std::int64_t gapLimit = std::int64_t(m_intervalAddSec) * 1000 + AverageInterval(list);
  std::size_t run = 0;
  int preCount = m_preImage;
  int prevSeq = -1;
  bool limitsDone = false;
  const CEventFileObject* previous = nullptr;
  for (std::size_t k = 0; k < n; ++k) {
    if (IsRequiredStop()) return;
    const CEventFileObject& e = *list[k];
    bool boundary = false;
    // The totals and start time for the limits are set here only, for the run at the front of the
    // list.
    if (k == 0) {
      m_runBytes = 0;
      if (m_limitMilliseconds != 0) {
        m_runStart = e.time;
        m_runStartMilliseconds = e.milliseconds;
      }
      if (n > 1 && m_limitBytes != 0) AddFileSize(e);
    }
    if (k == 0 && n > 1) {
      // The opening entry of the run: no decision, and its tag is not looked at.
      previous = &e;
      ++run;
      continue;
    }
    // True only at the last entry when no boundary came before, so the whole list is one candidate
    // run. The end of the list closes it; the last picture is included unless its gap is too long
    // or a limit is hit.
    if (run + 1 == n) {
      boundary = true;
      const bool limitHit =
          !limitsDone && (IsTimeLimitReached(e) || (m_limitBytes != 0 && AddFileSize(e) >= m_limitBytes));
      if (n == 1 || (Gap(*previous, e) <= gapLimit && !limitHit)) run = n;
    } else {
      if (e.sequence >= 0) {
        // Numbered pictures are split where the number changes, whatever the gap: 7, 7, 8 splits
        // at the 8.
        boundary = prevSeq >= 0 && e.sequence != prevSeq;
        prevSeq = e.sequence;
      } else {
        boundary = Gap(*previous, e) > gapLimit;
      }
      if (!limitsDone) {
        if (IsTimeLimitReached(e))
          boundary = true;
        else if (m_limitBytes != 0 && AddFileSize(e) >= m_limitBytes)
          boundary = true;
      }
    }
    if (e.tag == L"B") preCount = static_cast<int>(run + 1);
    if (boundary) {
      // Delivery erases list entries, leaving e, previous and n out of date, so the walk must end
      // here. The next pass starts again from the front.
      if (DeliverAtBoundary(list, e, run, preCount)) return;
      run = 0;
      preCount = m_preImage;
      // The limits were measured from the front of the list and say nothing about later runs.
      limitsDone = true;
    }
    previous = &e;
    ++run;
  }
}

void CEventBinaryThread::AnnounceEvent() {
  // A waiting run is found again on every pass but is announced once per event number.
  if (m_announcedEvent != m_eventNumber) {
    if (m_listener != nullptr) m_listener->OnEnterNewEvent();
    m_announcedEvent = m_eventNumber;
  }
}

bool CEventBinaryThread::DeliverAtBoundary(FileList& list, const CEventFileObject& e, std::size_t run, int preCount) {
  AnnounceEvent();
  // The run waits until its boundary entry is older than the timeout, which leaves late files time
  // to arrive. With 5000 ms an age of 5 s still waits.
  if (AgeSeconds(e) <= m_receiveTimeOut / 1000) return false;
  if (m_listener != nullptr) DeliverRun(list, static_cast<int>(run), preCount);
  return true;
}

// Takes the first run entries of the list. The caller must have checked that the listener is not
// null.
void CEventBinaryThread::DeliverRun(FileList& list, int run, int preCount) {
  // A file still being written is neither read nor deleted: the run waits for the next pass.
  for (int i = 0; i < run && i < static_cast<int>(list.size()); ++i)
    if (m_useProbe.IsInUse(PathOf(list[i]->name))) return;
  KestraLib::CTimeStamp firstTime, lastTime, eventTime;
  bool eventTimeSet = false;
  bool complete = false;
  int h = 0;
  while (!list.empty() && !IsRequiredStop() && !complete) {
    const CEventFileObject& q = *list.front();
    const KestraLib::CTimeStamp stamp = MakeStamp(q);
    HandOver(q, stamp);
    if (h == 0) firstTime = stamp;
    if (h + 1 == run) {
      lastTime = stamp;
      complete = true;
    }
    // h counts from 0, so a preCount of 5 takes the sixth picture's time. A run of five or fewer
    // does not get there, and the last picture's time is used.
    if (h == preCount) {
      eventTime = stamp;
      eventTimeSet = true;
    }
    ++h;
    // Destroys the entry q refers to, so this has to come after its last use.
    list.erase(list.begin());
  }
  if (!complete) return;  // stopped: no event information, the event number stays
  if (!eventTimeSet) eventTime = lastTime;
  m_listener->OnAfterTakeEventInfo(m_eventNumber, eventTime, firstTime, lastTime);
  ++m_eventNumber;
}

void CEventBinaryThread::HandOver(const CEventFileObject& entry, const KestraLib::CTimeStamp& stamp) {
  const std::wstring path = PathOf(entry.name);
  std::vector<std::uint8_t> bytes;
  const platform::WholeFileStatus status =
      platform::ReadWholeFile(platform::WideToUtf8(path), bytes, kMaxPictureBytes,
                              platform::WholeFileLinks::kRefuse);
  // An empty or unreadable file yields no picture, but it is still put up for deletion below so
  // that it does not return with the next scan.
  if (status == platform::WholeFileStatus::Ok && !bytes.empty()) {
    auto block = KestraLib::CBinaryBlockAlloc::CreateCopy(bytes.data(),
                                                          static_cast<std::uint32_t>(bytes.size()), stamp);
    m_listener->OnAfterTakeEventBinary(m_eventNumber, KestraLib::CBinary::Create(std::move(block), stamp));
  }
  if (status == platform::WholeFileStatus::TooLarge) {
    m_listener->OnUnmatchedFile(path);  // grew past what is read since the scan; left as it is
  } else {
    platform::DeleteFileInFolder(m_folder, entry.name);
  }
  m_useProbe.Forget(path);
}

// Pictures go out under the current event number, which RunSonyLoop raises only after parsing, so
// they match the event information that follows.
void CEventBinaryThread::DeliverFrame(const void* data, unsigned size, const KestraLib::CTimeStamp& time) {
  if (m_listener == nullptr) return;
  auto block = KestraLib::CBinaryBlockAlloc::CreateCopy(static_cast<const std::uint8_t*>(data), size, time);
  m_listener->OnAfterTakeEventBinary(m_eventNumber, KestraLib::CBinary::Create(std::move(block), time));
}

// Called once per group, so no times or counts carry over from an earlier event. Derived threads
// override it to take more codecs.
std::unique_ptr<CParser> CEventBinaryThread::MakeParser() { return std::make_unique<CParser>(); }

namespace {

// A stamp of a parser time: its seconds as local calendar fields, with its milliseconds.
KestraLib::CTimeStamp StampOfTime(const platform::TimeB64& time) {
  std::tm fields{};
  if (!platform::LocalTime64(time.time, &fields)) fields = std::tm{};
  // The calendar fields count years from 1900 and months from 0: 110 and 0 mean January 2010.
  return KestraLib::CTimeStamp(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                               fields.tm_min, fields.tm_sec, time.millitm);
}

}  // namespace

void CEventBinaryThread::RunSonyLoop() {
  if (m_listener != nullptr) m_listener->OnAfterThreadStart(KestraLib::CTimeStamp());
  FileList list;
  while (!IsRequiredStop()) {
    if (!FolderExists()) {
      if (m_listener != nullptr) {
        const auto error = LogicError(240);
        m_listener->OnBeforeThreadStop(KestraLib::CTimeStamp(), &error);
      }
      break;
    }
    ScanFolder(list);
    if (!list.empty()) {
      // The group: the files whose names give the first file's date-time.
      std::size_t group = 1;
      while (group < list.size() && list[group]->time == list[0]->time) ++group;
      AnnounceEvent();
      // The group's last file by name decides the age. Without a listener no group becomes ready,
      // and the files stay in the folder.
      bool ready = m_listener != nullptr && AgeSeconds(*list[group - 1]) > m_receiveTimeOut / 1000;
      // A group with a file still being written waits for the next pass.
      for (std::size_t i = 0; ready && i < group; ++i)
        if (m_useProbe.IsInUse(PathOf(list[i]->name))) ready = false;
      if (ready) {
        std::unique_ptr<CParser> parser = MakeParser();
        parser->groupTime = list[0]->time;
        // Must be set before Parse, which hands its pictures to the owner while it runs.
        parser->owner = this;
        std::vector<std::wstring> paths;
        // The paths keep the list's name order, the order in which the parser reads the files;
        // paths[i] belongs to list[i] in the clean-up below.
        for (std::size_t i = 0; i < group; ++i) paths.push_back(PathOf(list[i]->name));
        parser->Parse(paths.data(), static_cast<int>(paths.size()));
        const KestraLib::CTimeStamp first = StampOfTime(parser->firstPicture);
        const KestraLib::CTimeStamp last = StampOfTime(parser->lastPicture);
        const KestraLib::CTimeStamp event = StampOfTime(parser->eventPicture);
        // Sent once Parse has returned, since the three times are known only after all files of
        // the group are read.
        m_listener->OnAfterTakeEventInfo(m_eventNumber, event, first, last);
        for (std::size_t i = 0; i < group; ++i) {
          platform::DeleteFileInFolder(m_folder, list[i]->name);
          m_useProbe.Forget(paths[i]);
        }
        // Comes after the deletions, which still need the names held in these entries.
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(group));
        ++m_eventNumber;
      }
    }
    WaitStopOrTimeout(100);
  }
  list.clear();
}

}  // namespace events

/*
 * Walks a recording folder and reports the days it has recordings for as eight-digit texts, with
 * one walk for each folder layout. Parse stores the request under m_runMutex, then either runs it
 * on the caller's thread or wakes the worker, whose Execute calls the same Run. Run starts
 * ParseFolder, which calls itself for subfolders and hands dates to Report for the caller's vector
 * and the listeners. Cancel and Stop raise a flag that the walk tests between entries; after
 * Cancel a new Parse may follow, after Stop nothing runs again. The public classes own an Impl and
 * forward to it.
 */
#include "index/RecordDateListParsers.h"

#include <chrono>
#include <thread>

#include "RecordDateListParserImpl.h"
#include "index/CRecordNameHelper.h"
#include "index/CTriggerEventReader.h"
#include "index/IndexKinds.h"
#include "index/RecordFolderRules.h"
#include "platform/clock.h"
#include "base/DateTimeText.h"

IRecordDateListParser::~IRecordDateListParser() = default;

// ---- the shared Impl ----

IRecordDateListParser::Impl::Impl(platform::CRITICAL_SECTION* resultLock) : CParserWorker(resultLock) {
  Initialize();
}

IRecordDateListParser::Impl::~Impl() { Stop(); }

void IRecordDateListParser::Impl::SleepOneMillisecond() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Only the pointer datesOut is stored, so the vector must stay alive while an asynchronous parse
// can still report. The result is true even when a stopped parser will do nothing.
bool IRecordDateListParser::Impl::Parse(const std::wstring& folder, std::vector<std::wstring>* datesOut,
                                        bool asynchronous, int recordKind) {
  {
    // A cancelled parse still finishing is left to end before the new request is stored.
    std::lock_guard<std::mutex> run(m_runMutex);
    m_folder = folder;
    m_datesOut = datesOut;
    m_recordKind = recordKind;
    m_found.clear();
    // Lifts the flag left by an earlier Cancel; after Stop it stays raised.
    if (!m_stopped) m_stop = false;
    if (asynchronous) m_asyncPending = true;
  }
  if (asynchronous) {
    if (m_event) m_event->Set();
  } else {
    // Run locks m_runMutex itself, and a std::mutex cannot be locked twice by one thread, so the
    // block above has to end first.
    Run();
  }
  return true;
}

// Does not wait for a running parse. The pending flag is withdrawn first, so a worker that is
// already awake finds nothing to run.
void IRecordDateListParser::Impl::Cancel() {
  m_asyncPending = false;
  if (m_event) m_event->Reset();
  m_stop = true;
  // The folder is emptied only when no parse reads it; a running one returns at its next test.
  std::unique_lock<std::mutex> run(m_runMutex, std::try_to_lock);
  if (run.owns_lock()) m_folder.clear();
}

void IRecordDateListParser::Impl::Stop() {
  // The exchange lets one caller do the shutdown; later calls, such as those from the base
  // destructors, return here.
  if (m_stopped.exchange(true)) return;
  // Raised before ShutdownWorker so that a walk in progress leaves at its next test instead of
  // going through the whole tree.
  m_stop = true;
  m_asyncPending = false;
  m_listeners.Clear();
  ShutdownWorker();
}

HRESULT IRecordDateListParser::Impl::Execute(ATL::DWORD_PTR, ATL::HANDLE) {
  // Taking the flag makes each wake-up run at most one parse. If two requests are stored before
  // the worker gets here, only the later folder is parsed.
  if (m_asyncPending.exchange(false)) Run();
  return S_OK;
}


void IRecordDateListParser::Impl::Run() {
  std::lock_guard<std::mutex> run(m_runMutex);
  if (m_stopped) return;
  try {
    m_walk.Reset();
    ParseFolder(std::wstring());
  } catch (...) {
    // A failure ends the parse silently; the dates reported stay.
  }
}

// Appends under the result lock but calls the listeners after releasing it. They run on the
// parsing thread while m_runMutex is held, so a listener must not call Parse on the same parser.
void IRecordDateListParser::Impl::Report(const std::wstring& date) {
  if (IsFound(date)) return;
  platform::EnterCriticalSection(m_resultLock);
  if (m_datesOut && !m_dropped) m_datesOut->push_back(date);
  platform::LeaveCriticalSection(m_resultLock);
  m_listeners.ForEach([&](CCameraRecordInfo::IParserListener* listener) { listener->OnDateFound(date); });
  m_found.insert(date);
}

// ---- the layouts ----

namespace {

std::wstring Parent(const std::wstring& folder) { return recordfolder::Up(folder, 1); }

}  // namespace

class CNativeRecordDateListParser::Impl final : public IRecordDateListParser::Impl {
 public:
  using IRecordDateListParser::Impl::Impl;
  // Stop has to run while this class's ParseFolder still exists; from the base destructor a
  // walking worker would reach a pure virtual function.
  ~Impl() override { Stop(); }

  // False means only that the parse was stopped, and it is passed up through every level of the
  // recursion.
  bool ParseFolder(const std::wstring& argument) override {
    const std::wstring folder = argument.empty() ? m_folder : argument;
    CFolderWalk::CLevel level(m_walk, folder);
    const std::wstring ownName = recordfolder::LastName(folder);
    const CRecordNameHelper names;
    for (std::size_t i = 0; i < level.GetCount(); ++i) {
      // In /Cam/20091023 the first hour folder reports 20091023, so the test before the second one
      // ends this level and the other hours are not opened.
      if (IsFound(ownName)) return true;  // the rest of this date folder is known
      if (level.IsFolderAt(i)) {
        SleepOneMillisecond();
        if (!ParseFolder(level.PathAt(i))) return false;
        SleepOneMillisecond();
        if (Stopped()) return false;
        continue;
      }
      if (!level.IsFileAt(i)) continue;
      // For this kind the first file of any name is enough: the dates come from the folder's
      // events, not from file names.
      if (m_recordKind == IndexRecordKind::kTriggerEvent) {
        ReportTriggerEventDates(folder);
        return true;  // the folder's index answers for all of it
      }
      if (!names.IsRecordFileName(level.GetAt(i))) continue;
      ReportNameDates(level);
      SleepOneMillisecond();
      if (Stopped()) return false;
    }
    return true;
  }

 private:
  void ReportTriggerEventDates(const std::wstring& folder) {
    CTriggerEventReader reader;
    if (!reader.Create()) return;
    long count = 0;
    if (!reader.GetEventCount(folder, &count)) return;
    // Events that cannot be read or have no usable time are skipped. The set leaves each local
    // date once, in ascending order.
    std::set<std::wstring, platform::Utf16Less> dates;
    for (long index = 0; index < count; ++index) {
      CTriggerEventReader::Event event;
      if (!reader.GetEventInfo(folder, index, &event)) continue;
      std::int64_t time = 0;
      std::tm fields{};
      if (!ParseDateTimeText(event.time, time) || !platform::LocalTime64(time, &fields)) continue;
      wchar_t text[16];
      std::swprintf(text, 16, L"%04d%02d%02d", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
      dates.insert(text);
    }
    for (const std::wstring& date : dates) Report(date);
  }

  // The first and last record-file names of the leaf folder that pass the record-name check
  // give its dates (two when its recordings cross midnight); a stray name is skipped instead of
  // hiding the folder's dates.
  void ReportNameDates(const CFolderWalk::CLevel& level) {
    const CRecordNameHelper names;
    std::set<std::wstring, platform::Utf16Less> files;
    for (std::size_t i = 0; i < level.GetCount(); ++i) {
      const std::wstring& name = level.GetAt(i);
      if (names.IsRecordFileName(name)) files.insert(name);
    }
    if (files.empty()) return;
    Report(files.begin()->substr(0, 8));
    // A name such as 20091023235800_20091024000300.dat has its start date at 0 and its end date at
    // 15, so this reports 20091024. When both dates are equal, Report drops the second.
    Report(files.rbegin()->substr(15, 8));
  }
};

class CExportRecordDateListParser::Impl : public IRecordDateListParser::Impl {
 public:
  using IRecordDateListParser::Impl::Impl;
  ~Impl() override { Stop(); }

  bool ParseFolder(const std::wstring& argument) override {
    const std::wstring folder = argument.empty() ? m_folder : argument;
    CFolderWalk::CLevel level(m_walk, folder);
    const CRecordNameHelper names;
    const std::wstring parent = Parent(folder);
    // The date this folder is known by: as month-day folder (export) or as leaf (snapshot).
    const std::wstring known = KnownDate(folder, parent);
    for (std::size_t i = 0; i < level.GetCount(); ++i) {
      if (IsFound(known)) return true;
      if (level.IsFolderAt(i)) {
        SleepOneMillisecond();
        if (!ParseFolder(level.PathAt(i))) return false;
      } else if (level.IsFileAt(i) && names.IsRecordFileName(level.GetAt(i))) {
        // The file's folder is the leaf, its parent the month-day folder and the one above that
        // the year: 2009年 and 10月23日 give 20091023.
        const std::wstring date = recordfolder::DateOfFolderNames(recordfolder::LastName(Parent(parent)),
                                                                  recordfolder::LastName(parent));
        if (IsFound(date)) return true;
        if (recordfolder::IsValidDateText(date)) Report(date);
      } else {
        continue;
      }
      SleepOneMillisecond();
      if (Stopped()) return false;
    }
    return true;
  }

 protected:
  // Takes the folder itself as the month-day folder, so once one hour has given the date the
  // remaining hours of that day are skipped. For other folders the text is usually empty or no
  // date, which is never found.
  virtual std::wstring KnownDate(const std::wstring& folder, const std::wstring& parent) const {
    return recordfolder::DateOfFolderNames(recordfolder::LastName(parent), recordfolder::LastName(folder));
  }
};

class CSnapRecordDateListParser::Impl final : public CExportRecordDateListParser::Impl {
 public:
  using CExportRecordDateListParser::Impl::Impl;
  ~Impl() override { Stop(); }

 protected:
  // Reads the date one level higher, taking the folder as the leaf below the month-day folder. The
  // walk then leaves a leaf as soon as its day is known.
  std::wstring KnownDate(const std::wstring&, const std::wstring& parent) const override {
    return recordfolder::DateOfFolderNames(recordfolder::LastName(Parent(parent)), recordfolder::LastName(parent));
  }
};

// ---- the public classes ----

CRecordDateListParserBase::CRecordDateListParserBase(Impl* impl) : m_impl(impl) {}
CRecordDateListParserBase::~CRecordDateListParserBase() { delete m_impl; }
bool CRecordDateListParserBase::Parse(const std::wstring& folder, std::vector<std::wstring>* datesOut,
                                      bool asynchronous, int recordKind) {
  return m_impl->Parse(folder, datesOut, asynchronous, recordKind);
}
void CRecordDateListParserBase::Stop() { m_impl->Stop(); }
void CRecordDateListParserBase::DropResults() { m_impl->DropResults(); }
void CRecordDateListParserBase::AddListener(CCameraRecordInfo::IParserListener* listener) {
  m_impl->m_listeners.Add(listener);
}
void CRecordDateListParserBase::RemoveListener(CCameraRecordInfo::IParserListener* listener) {
  m_impl->m_listeners.Remove(listener);
}
bool CRecordDateListParserBase::Initialize() { return m_impl->Initialize(); }
void CRecordDateListParserBase::Cancel() { m_impl->Cancel(); }

// Impl here names this class's own nested type, which hides the shared one; the base receives it
// as a pointer and deletes it through the virtual destructor.
CNativeRecordDateListParser::CNativeRecordDateListParser(platform::CRITICAL_SECTION* resultLock)
    : CRecordDateListParserBase(new Impl(resultLock)) {}
CExportRecordDateListParser::CExportRecordDateListParser(platform::CRITICAL_SECTION* resultLock)
    : CRecordDateListParserBase(new Impl(resultLock)) {}
CSnapRecordDateListParser::CSnapRecordDateListParser(platform::CRITICAL_SECTION* resultLock)
    : CRecordDateListParserBase(new Impl(resultLock)) {}

#include "index/CCameraRecordInfo.h"

#include <cwchar>

#include "CameraRecordInfoImpl.h"
#include "platform/atl_exception.h"
#include "platform/clock.h"

CCameraRecordInfo::IParserListener::~IParserListener() = default;

namespace {

std::wstring Format02(int value) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%02d", value);
  return text;
}

// The integer at the front of a text, read like wcstol (no digits give 0).
int IntegerOf(const std::wstring& text, std::size_t at = 0, std::size_t count = std::wstring::npos) {
  if (at >= text.size()) return 0;
  const std::wstring part = text.substr(at, count);
  return static_cast<int>(std::wcstol(part.c_str(), nullptr, 10));
}

}  // namespace

CCameraRecordInfo::Impl::Impl() {
  platform::InitializeCriticalSection(&lock);
  parsers = MakeParsers();
}

CCameraRecordInfo::Impl::~Impl() {
  // Each stop waits for its parser's worker.
  if (parsers.cameraList) parsers.cameraList->Stop();
  if (parsers.recordFile) parsers.recordFile->Stop();
  if (parsers.timeList) parsers.timeList->Stop();
  if (parsers.nativeDateList) parsers.nativeDateList->Stop();
  if (parsers.exportDateList) parsers.exportDateList->Stop();
  if (parsers.snapDateList) parsers.snapDateList->Stop();
  parsers = Parsers();
  platform::DeleteCriticalSection(&lock);
}

CCameraRecordInfo::Impl::Parsers CCameraRecordInfo::Impl::MakeParsers() {
  Parsers made;
  made.cameraList = std::make_shared<CRecordCameraListParser>(&lock);
  made.recordFile = std::make_shared<CRecordFileParser>(&lock);
  made.timeList = std::make_shared<CRecordTimeListParser>(&lock);
  made.nativeDateList = std::make_shared<CNativeRecordDateListParser>(&lock);
  made.exportDateList = std::make_shared<CExportRecordDateListParser>(&lock);
  made.snapDateList = std::make_shared<CSnapRecordDateListParser>(&lock);
  return made;
}

CCameraRecordInfo::Impl::Parsers CCameraRecordInfo::Impl::CopyParsers() const {
  CInfoLock held(lock);
  return parsers;
}

void CCameraRecordInfo::Impl::AddToParsers(const Parsers& parsers, IParserListener* listener) {
  if (parsers.cameraList) parsers.cameraList->AddListener(listener);
  if (parsers.recordFile) parsers.recordFile->AddListener(listener);
  if (parsers.timeList) parsers.timeList->AddListener(listener);
  if (parsers.nativeDateList) parsers.nativeDateList->AddListener(listener);
  if (parsers.exportDateList) parsers.exportDateList->AddListener(listener);
  if (parsers.snapDateList) parsers.snapDateList->AddListener(listener);
}

void CCameraRecordInfo::Impl::RemoveFromParsers(const Parsers& parsers, IParserListener* listener) {
  if (parsers.cameraList) parsers.cameraList->RemoveListener(listener);
  if (parsers.recordFile) parsers.recordFile->RemoveListener(listener);
  if (parsers.timeList) parsers.timeList->RemoveListener(listener);
  if (parsers.nativeDateList) parsers.nativeDateList->RemoveListener(listener);
  if (parsers.exportDateList) parsers.exportDateList->RemoveListener(listener);
  if (parsers.snapDateList) parsers.snapDateList->RemoveListener(listener);
}

void CCameraRecordInfo::Impl::AddListener(IParserListener* listener) {
  {
    std::lock_guard<std::recursive_mutex> held(listenerLock);
    listeners.insert(listener);
  }
  // Until the parsers seen are still those in use: a Reset in between has replaced them.
  Parsers seen = CopyParsers();
  for (;;) {
    AddToParsers(seen, listener);
    Parsers now = CopyParsers();
    if (now.cameraList == seen.cameraList) break;
    seen = std::move(now);
  }
}

void CCameraRecordInfo::Impl::RemoveListener(IParserListener* listener) {
  {
    std::lock_guard<std::recursive_mutex> held(listenerLock);
    listeners.erase(listener);
  }
  Parsers seen = CopyParsers();
  for (;;) {
    RemoveFromParsers(seen, listener);
    Parsers now = CopyParsers();
    if (now.cameraList == seen.cameraList) break;
    seen = std::move(now);
  }
}

std::set<CCameraRecordInfo::IParserListener*> CCameraRecordInfo::Impl::CopyListeners() const {
  std::lock_guard<std::recursive_mutex> held(listenerLock);
  return listeners;
}

void CCameraRecordInfo::Impl::SetSelectedTime(int year, int month, int day, int hour, int minute, int second,
                                              int fraction) {
  bool prune = false;
  {
    CInfoLock held(lock);
    wchar_t date[48];
    std::swprintf(date, 48, L"%04d%02d%02d", year, month, day);
    const std::wstring hourText = Format02(hour), minuteText = Format02(minute), secondText = Format02(second),
                       fractionText = Format02(fraction);
    if (selectedDate == date && selectedHour == hourText && selectedMinute == minuteText &&
        selectedSecond == secondText && selectedFraction == fractionText)
      return;
    selectedDate = date;
    selectedHour = hourText;
    selectedMinute = minuteText;
    selectedSecond = secondText;
    selectedFraction = fractionText;
    for (IParserListener* listener : CopyListeners())
      listener->OnDateTimeSelected(year, month, day, hour, minute, second, fraction);
    prune = requestedFileKeys.size() > 3;
  }
  // The neighbours of the new selection are found without the lock (they wait for time lists).
  if (prune) PruneFileListCache();
}

std::int64_t CCameraRecordInfo::Impl::GetSelectedTime() const {
  CInfoLock held(lock);
  const int year = IntegerOf(selectedDate, 0, 4);
  const int month = IntegerOf(selectedDate, 4, 2);
  const int day = selectedDate.size() >= 2 ? IntegerOf(selectedDate, selectedDate.size() - 2, 2) : 0;
  const int hour = std::max(0, IntegerOf(selectedHour));
  const int minute = std::max(0, IntegerOf(selectedMinute));
  const int second = std::max(0, IntegerOf(selectedSecond));
  if (year <= 0 || month <= 0 || day <= 0) return 0;
  if (year < 1900 || month > 12 || day > 31 || hour > 23 || minute > 59 || second > 59) ATL::AtlThrow(E_FAIL);
  std::tm fields = platform::LocalFields(year, month, day, hour, minute, second);
  const std::int64_t time = platform::MakeTime64(&fields);
  if (time < 0) ATL::AtlThrow(E_INVALIDARG);
  return time;
}

void CCameraRecordInfo::Impl::SelectCamera(const CameraRecordEntry& entry) {
  Parsers current;
  {
    CInfoLock held(lock);
    if (entry.number == selectedCamera.number && entry.name == selectedCamera.name &&
        entry.rootFolder == selectedCamera.rootFolder && entry.recordKind == selectedCamera.recordKind)
      return;
    current = parsers;
  }
  // Cancels wait for running work: never under the lock.
  if (current.recordFile) current.recordFile->CancelAll();
  if (current.nativeDateList) current.nativeDateList->Cancel();
  if (current.exportDateList) current.exportDateList->Cancel();
  if (current.snapDateList) current.snapDateList->Cancel();
  if (current.timeList) current.timeList->Cancel();
  {
    CInfoLock held(lock);
    timeListCache.clear();
    timeListKeys.clear();
    triggerFileList.clear();
    fileListCache.clear();
    requestedFileKeys.clear();
    selectedCamera = entry;
  }
  for (IParserListener* listener : CopyListeners()) listener->OnCameraSelected(entry);
}

void CCameraRecordInfo::Impl::Reset() {
  // The new parsers are made, and given the listeners, before the lock is taken: their
  // workers' locks never nest inside it.
  Parsers made = MakeParsers();
  const std::set<IParserListener*> given = CopyListeners();
  for (IParserListener* listener : given) AddToParsers(made, listener);
  Parsers old;
  {
    CInfoLock held(lock);
    selectedDate.clear();
    selectedHour.clear();
    selectedCamera = CameraRecordEntry();
    for (IParserListener* listener : CopyListeners()) listener->OnSelectionCleared();
    old = parsers;
    // The old parsers write nothing more into the lists emptied below.
    if (old.cameraList) old.cameraList->DropResults();
    if (old.recordFile) old.recordFile->DropResults();
    if (old.timeList) old.timeList->DropResults();
    if (old.nativeDateList) old.nativeDateList->DropResults();
    if (old.exportDateList) old.exportDateList->DropResults();
    if (old.snapDateList) old.snapDateList->DropResults();
    parsers = made;
    dateList.clear();
    timeListCache.clear();
    timeListKeys.clear();
    cameraList.clear();
    triggerFileList.clear();
    fileListCache.clear();
    triggerFileListCache.clear();
    requestedFileKeys.clear();
  }
  // Listeners added or removed meanwhile: AddListener and RemoveListener see the new parsers
  // from now on, so these are the only ones left to settle.
  const std::set<IParserListener*> now = CopyListeners();
  for (IParserListener* listener : now)
    if (given.count(listener) == 0) AddToParsers(made, listener);
  for (IParserListener* listener : given)
    if (now.count(listener) == 0) RemoveFromParsers(made, listener);
  // The old parsers go outside the lock: their workers may be waiting for it to append.
  old = Parsers();
}

CCameraRecordInfo::CCameraRecordInfo() : m_impl(new Impl()) {}
CCameraRecordInfo::~CCameraRecordInfo() { delete m_impl; }
void CCameraRecordInfo::AddListener(IParserListener* listener) { m_impl->AddListener(listener); }
void CCameraRecordInfo::RemoveListener(IParserListener* listener) { m_impl->RemoveListener(listener); }
void CCameraRecordInfo::SetSelectedTime(int year, int month, int day, int hour, int minute, int second,
                                        int fraction) {
  m_impl->SetSelectedTime(year, month, day, hour, minute, second, fraction);
}
std::int64_t CCameraRecordInfo::GetSelectedTime() const { return m_impl->GetSelectedTime(); }
void CCameraRecordInfo::SelectCamera(CameraRecordEntry entry) { m_impl->SelectCamera(entry); }
void CCameraRecordInfo::Reset() { m_impl->Reset(); }
std::shared_ptr<CRecordCameraListParser> CCameraRecordInfo::CameraListParser() const {
  return m_impl->CopyParsers().cameraList;
}
std::shared_ptr<CNativeRecordDateListParser> CCameraRecordInfo::NativeDateListParser() const {
  return m_impl->CopyParsers().nativeDateList;
}
std::shared_ptr<CExportRecordDateListParser> CCameraRecordInfo::ExportDateListParser() const {
  return m_impl->CopyParsers().exportDateList;
}
std::shared_ptr<CSnapRecordDateListParser> CCameraRecordInfo::SnapDateListParser() const {
  return m_impl->CopyParsers().snapDateList;
}
std::shared_ptr<CRecordFileParser> CCameraRecordInfo::FileParser() const { return m_impl->CopyParsers().recordFile; }
std::shared_ptr<CRecordTimeListParser> CCameraRecordInfo::TimeListParser() const {
  return m_impl->CopyParsers().timeList;
}
std::vector<CameraRecordEntry> CCameraRecordInfo::GetCameraList(const std::wstring& folder, bool asynchronous) {
  return m_impl->GetCameraList(folder, asynchronous);
}
std::vector<std::wstring> CCameraRecordInfo::GetDateList(const CameraRecordEntry& entry, bool asynchronous) {
  return m_impl->GetDateList(entry, asynchronous);
}
void CCameraRecordInfo::GetTimeList(std::vector<TimeListEntry>& result, bool noWait) {
  result = m_impl->GetTimeList(std::wstring(), std::wstring(), noWait);
}
CCameraRecordInfo::HourPair CCameraRecordInfo::FindPrevHour() { return m_impl->FindPrevHour(); }
CCameraRecordInfo::HourPair CCameraRecordInfo::FindNextHour() { return m_impl->FindNextHour(); }
std::vector<std::wstring> CCameraRecordInfo::BuildHourFolderList(int year, int month, int day, int hour) {
  return m_impl->BuildHourFolderList(year, month, day, hour);
}
std::vector<RecordFileEntry> CCameraRecordInfo::GetFileList(int year, int month, int day, int hour, int minute,
                                                            bool noWait) {
  return m_impl->GetFileList(year, month, day, hour, minute, noWait);
}
std::vector<RecordFileEntry> CCameraRecordInfo::GetPrevHourFileList() { return m_impl->GetPrevHourFileList(false); }
std::vector<RecordFileEntry> CCameraRecordInfo::GetNextHourFileList() { return m_impl->GetNextHourFileList(false); }
std::vector<RecordFileEntry> CCameraRecordInfo::GetSelectedHourFileList(bool noWait) {
  return m_impl->GetSelectedHourFileList(noWait);
}
std::vector<RecordFileEntry> CCameraRecordInfo::GetSelectedHourFileList(std::int64_t* listedTime) {
  return m_impl->GetSelectedHourFileList(false, listedTime);
}
std::vector<RecordFileEntry> CCameraRecordInfo::GetPrevTriggerHourFileList() {
  return m_impl->GetPrevTriggerHourFileList(false);
}
std::vector<RecordFileEntry> CCameraRecordInfo::GetNextTriggerHourFileList() {
  return m_impl->GetNextTriggerHourFileList(false);
}
std::vector<RecordFileEntry> CCameraRecordInfo::GetSelectedTriggerHourFileList(bool noWait) {
  return m_impl->GetSelectedTriggerHourFileList(noWait);
}
bool CCameraRecordInfo::FindTriggerEventWindow(int year, int month, int day, int hour, int minute, int second,
                                               std::int64_t& begin, std::int64_t& end) {
  return m_impl->FindTriggerEventWindow(year, month, day, hour, minute, second, begin, end);
}
std::vector<RecordFileEntry> CCameraRecordInfo::GetTriggerFileList(int year, int month, int day, int hour, int minute,
                                                                   int second, bool noWait, std::int64_t& begin,
                                                                   std::int64_t& end) {
  return m_impl->GetTriggerFileList(year, month, day, hour, minute, second, noWait, begin, end);
}

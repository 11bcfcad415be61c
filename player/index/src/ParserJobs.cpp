// How the record information starts its parsers, hands them jobs whose results land in its
// lists and caches, waits for them and keeps the caches bounded.
#include <chrono>
#include <thread>

#include "CameraRecordInfoImpl.h"
#include "index/IndexKinds.h"
#include "platform/path.h"

namespace {

void Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace

// Once cameraList holds anything it is returned as it stands and folder is ignored. An
// asynchronous call returns what the scan has found by then, often nothing.
std::vector<CameraRecordEntry> CCameraRecordInfo::Impl::GetCameraList(const std::wstring& folder, bool asynchronous) {
  std::shared_ptr<CRecordCameraListParser> parser;
  {
    // The shared pointer is copied under the lock and used after it is released, so the parser
    // stays alive even if the member is replaced meanwhile, and the lock stays free for the scan's
    // own appends.
    CInfoLock held(lock);
    if (!cameraList.empty()) return cameraList;
    parser = parsers.cameraList;
  }
  parser->Parse(folder, &cameraList, asynchronous);  // appends under the lock
  CInfoLock held(lock);
  return cameraList;
}

std::vector<std::wstring> CCameraRecordInfo::Impl::GetDateList(const CameraRecordEntry& entry, bool asynchronous) {
  std::shared_ptr<IRecordDateListParser> parser;
  {
    CInfoLock held(lock);
    // The parsers append and forget their found dates at each Parse, so without this a second call
    // would list each day twice.
    dateList.clear();
    if (entry.folderLayout == FolderLayout::kNative)
      parser = parsers.nativeDateList;
    else if (entry.folderLayout == FolderLayout::kExport)
      parser = parsers.exportDateList;
    else
      parser = parsers.snapDateList;
  }
  // The longer path wins: "/rec/cam" beats the root "/rec", while an empty camera folder falls
  // back to the root.
  const std::wstring& folder = entry.cameraFolder.size() > entry.rootFolder.size() ? entry.cameraFolder : entry.rootFolder;
  parser->Parse(folder, &dateList, asynchronous, entry.recordKind);
  CInfoLock held(lock);
  return dateList;
}

// Serves a day's list from the cache or queues a job for it, then cuts an hour's list out of the
// day's copy on request. With noWait the result is empty, but the job is queued and a later call
// finds its vector.
std::vector<TimeListEntry> CCameraRecordInfo::Impl::GetTimeList(std::wstring date, const std::wstring& hour,
                                                                bool noWait) {
  if (date.empty()) {
    const Fields sel = LocalOf(GetSelectedTime());
    date = Format(L"%04d%02d%02d", sel.year, sel.month, sel.day);
  }
  const CameraRecordEntry camera = SelectedCamera();
  // Outside the native layout a day is two folders deep: 20091023 becomes 2009年/10月23日. The substr
  // calls rely on a date of eight digits.
  std::wstring datePart = date;
  if (camera.folderLayout != FolderLayout::kNative)
    datePart = date.substr(0, 4) + L"年/" + date.substr(4, 2) + L"月" + date.substr(6, 2) + L"日";
  std::wstring key = platform::JoinPath(camera.cameraFolder, datePart);
  // A key no longer than the root cannot name a folder below it, so the root itself is parsed.
  if (key.size() <= camera.rootFolder.size()) key = camera.rootFolder;

  std::shared_ptr<CRecordTimeListParser> parser;
  std::shared_ptr<std::vector<TimeListEntry>> results;
  {
    CInfoLock held(lock);
    parser = parsers.timeList;
    const auto found = timeListCache.find(key);
    if (found != timeListCache.end()) {
      results = found->second;
    } else {
      results = std::make_shared<std::vector<TimeListEntry>>();
      // The vector is cached before the job has run, so a second caller shares it instead of
      // queueing the same folder again.
      timeListCache.emplace(key, results);
      timeListKeys.push_back(key);
      auto job = std::make_shared<CRecordTimeListParser::JOB_ITEM>();
      job->folder = key;
      job->results = results;
      parser->Request(job, camera.recordKind);  // never waits
    }
  }
  if (noWait) return {};
  // Waits at most 100 rounds of 100 ms, about ten seconds, and sleeps without the lock because the
  // job needs it to deliver.
  for (int i = 0; i < 100 && !parser->IsDone(key); ++i) Sleep(100);
  std::vector<TimeListEntry> copy;
  {
    CInfoLock held(lock);
    copy = *results;  // finished or not
    // At most one entry goes per call, the one inserted first. Day and hour lists share the map
    // and the key order, so both count towards the ten.
    if (timeListCache.size() > 10 && !timeListKeys.empty()) {
      // Only the cache's share goes: a job still filling the vector keeps its own.
      timeListCache.erase(timeListKeys.front());
      timeListKeys.erase(timeListKeys.begin());
    }
  }
  if (hour.empty()) return copy;
  const std::wstring hourKey = platform::JoinPath(key, hour);
  CInfoLock held(lock);
  const auto found = timeListCache.find(hourKey);
  if (found != timeListCache.end()) return *found->second;
  auto hourList = std::make_shared<std::vector<TimeListEntry>>();
  // Date 20091023 with hour 10 gives the prefix 2009102310, which is compared with the start of
  // each entry's second text.
  const std::wstring prefix = date + hour;
  for (const TimeListEntry& entry : copy)
    if (entry.second.compare(0, prefix.size(), prefix) == 0) hourList->push_back(entry);
  timeListCache.emplace(hourKey, hourList);
  timeListKeys.push_back(hourKey);
  return *hourList;
}

// Returns the vector shared by cache and job, which may still be filling. isNew tells the caller
// whether the key was unknown until now.
std::shared_ptr<std::vector<RecordFileEntry>> CCameraRecordInfo::Impl::SubmitFileList(
    const std::wstring& key, const std::vector<std::wstring>& folders, bool* isNew) {
  std::shared_ptr<std::vector<RecordFileEntry>> results;
  std::shared_ptr<CRecordFileParser> parser;
  {
    CInfoLock held(lock);
    parser = parsers.recordFile;
    const auto found = fileListCache.find(key);
    *isNew = found == fileListCache.end();
    if (*isNew) {
      results = std::make_shared<std::vector<RecordFileEntry>>();
      fileListCache.emplace(key, results);
      requestedFileKeys.insert(key);
    } else {
      results = found->second;
    }
  }
  // A known key is submitted again only while its job is pending (it then moves to the top).
  if (!*isNew && parser->IsDone(key, 0, 0, 0, 0, 0)) return results;
  // Runs after the lock's block has ended, since Submit takes the same lock itself.
  Submit(key, folders, results);
  return results;
}

// The job holds its own share of the vector, so pruning the cache entry does not free it under the
// parser. Parser and record kind are read under one lock and so belong to the same moment.
void CCameraRecordInfo::Impl::Submit(const std::wstring& key, const std::vector<std::wstring>& folders,
                                     const std::shared_ptr<std::vector<RecordFileEntry>>& results) {
  auto job = std::make_shared<CRecordFileParser::JOB_ITEM>();
  job->keyPath = key;
  job->folders = folders;
  job->results = results;
  std::shared_ptr<CRecordFileParser> parser;
  std::int32_t kind = 0;
  {
    CInfoLock held(lock);
    parser = parsers.recordFile;
    kind = selectedCamera.recordKind;
  }
  parser->Request(job, kind);
}

// Keeps the requested keys from the previous hour to the next and drops those outside. With hours
// 08 to 12 requested and 10 selected, 08 and 12 go.
void CCameraRecordInfo::Impl::PruneFileListCache() {
  // The neighbours of the new selection wait for time lists: found outside the lock.
  const HourPair prev = FindPrevHour();
  const HourPair next = FindNextHour();
  const std::wstring low = FileKey(prev.first, prev.second);
  const std::wstring high = FileKey(next.first, next.second);
  std::vector<std::wstring> pruned;
  std::shared_ptr<CRecordFileParser> parser;
  {
    CInfoLock held(lock);
    parser = parsers.recordFile;
    // Each side is trimmed only when the neighbour's own key has been requested; otherwise the
    // keys beyond it stay.
    if (requestedFileKeys.count(low) != 0)
      for (auto it = requestedFileKeys.begin(); it != requestedFileKeys.end() && TextLess()(*it, low);) {
        // The key is copied first, because erasing the set element ends the text that it refers
        // to.
        pruned.push_back(*it);
        fileListCache.erase(*it);
        it = requestedFileKeys.erase(it);
      }
    if (requestedFileKeys.count(high) != 0)
      for (auto it = requestedFileKeys.upper_bound(high); it != requestedFileKeys.end();) {
        pruned.push_back(*it);
        fileListCache.erase(*it);
        it = requestedFileKeys.erase(it);
      }
  }
  // Cancels wait for a job being read: outside the lock.
  for (const std::wstring& key : pruned) parser->Cancel(key);
}

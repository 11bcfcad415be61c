// The hour file lists of the record information: the previous and next recorded hour, the
// time-folder list of an hour, the file list of an hour or minute, and their trigger-event
// forms.
#include <algorithm>
#include <chrono>
#include <cwchar>
#include <thread>

#include "CameraRecordInfoImpl.h"
#include "index/CTriggerEventReader.h"
#include "index/IndexKinds.h"
#include "platform/atl_exception.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "base/DateTimeText.h"

namespace {

void Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Reads up to count digits from position at. A start at or past the end gives 0:
// Number(L"20240315", 4, 2) is 3, while a field of an empty text is 0, which callers then treat as
// no date.
int Number(const std::wstring& text, std::size_t at, std::size_t count) {
  if (at >= text.size()) return 0;
  return static_cast<int>(std::wcstol(text.substr(at, count).c_str(), nullptr, 10));
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::wstring CCameraRecordInfo::Impl::Format(const wchar_t* format, int a, int b, int c, int d) {
  // Room for 63 characters and the terminator. Arguments the format does not use are ignored,
  // which lets the defaults of 0 stand.
  wchar_t text[64];
  std::swprintf(text, 64, format, a, b, c, d);
  return text;
}

CCameraRecordInfo::Impl::Fields CCameraRecordInfo::Impl::LocalOf(std::int64_t time) {
  std::tm t{};
  if (!platform::LocalTime64(time, &t)) return Fields{0, 0, 0, -1, -1, -1};
  return Fields{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::int64_t CCameraRecordInfo::Impl::MakeLocal(int year, int month, int day, int hour, int minute, int second) {
  // Fields are checked before the conversion, which could otherwise carry an out-of-range value
  // over into another date.
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59)
    ATL::AtlThrow(E_FAIL);
  std::tm fields = platform::LocalFields(year, month, day, hour, minute, second);
  const std::int64_t time = platform::MakeTime64(&fields);
  if (time < 0) ATL::AtlThrow(E_INVALIDARG);
  return time;
}

// Takes the digits YYYYMMDDhhmmss. Missing seconds read as 0, so the 12 digits 202403151430 mean
// 14:30:00, which FolderTime relies on; a stamp with month or day 0 throws from MakeLocal.
std::int64_t CCameraRecordInfo::Impl::StampTime(const std::wstring& stamp) {
  return MakeLocal(Number(stamp, 0, 4), Number(stamp, 4, 2), Number(stamp, 6, 2), Number(stamp, 8, 2),
                   Number(stamp, 10, 2), Number(stamp, 12, 2));
}

std::wstring CCameraRecordInfo::Impl::FileKey(const std::wstring& date, const std::wstring& hour) const {
  // The root folder is part of the key, so the same hour under two different roots gets two keys.
  CInfoLock held(lock);
  return platform::JoinPath(platform::JoinPath(selectedCamera.rootFolder, date), hour);
}

CameraRecordEntry CCameraRecordInfo::Impl::SelectedCamera() const {
  CInfoLock held(lock);
  // A copy, so the caller keeps one consistent camera after the lock is released.
  return selectedCamera;
}

std::wstring CCameraRecordInfo::Impl::GetPrevDate() const { return NeighbourDate(-1); }
std::wstring CCameraRecordInfo::Impl::GetNextDate() const { return NeighbourDate(+1); }

std::wstring CCameraRecordInfo::Impl::NeighbourDate(int step) const {
  const Fields sel = LocalOf(GetSelectedTime());
  const std::wstring date = Format(L"%04d%02d%02d", sel.year, sel.month, sel.day);
  CInfoLock held(lock);
  // Only an exact match counts: a selected day that is not in dateList has no neighbour. With
  // 20240314 and 20240316 listed and the 16th selected, step -1 gives 20240314 and step +1 an
  // empty text.
  const auto it = std::find(dateList.begin(), dateList.end(), date);
  if (it == dateList.end()) return std::wstring();
  if (step < 0) return it == dateList.begin() ? std::wstring() : *(it - 1);
  return it + 1 == dateList.end() ? std::wstring() : *(it + 1);
}

// Tries the selected day's stamps first, then the previous listed date. The scans rely on stamps
// in ascending order. An empty date in the result means there is no previous hour.
CCameraRecordInfo::HourPair CCameraRecordInfo::Impl::FindPrevHour() {
  const std::int64_t sel = GetSelectedTime();
  const Fields s = LocalOf(sel);
  const std::vector<TimeListEntry> list = GetTimeList(std::wstring(), std::wstring(), false);
  if (!list.empty()) {
    const std::wstring& stamp = list.back().second;
    const std::int64_t last = StampTime(stamp);
    // The selection lies in a later hour than the last stamp, so that stamp's hour is the answer.
    // With a last stamp at 09:40, a selection at 11:20 gives 09, while one at 09:50 has to go on
    // to the scan below.
    if (sel > last && LocalOf(last).hour < s.hour) return {stamp.substr(0, 8), stamp.substr(8, 2)};
  }
  const std::wstring selHour = Format(L"%04d%02d%02d%02d", s.year, s.month, s.day, s.hour);
  // Finds the first stamp of the selected hour; the entry before it belongs to the previous hour.
  // With stamps 08:10, 09:05 and 09:40 and hour 09 selected, i stops at 1 and the result is 08.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!StartsWith(list[i].second, selHour)) continue;
    if (i > 0) return {list[i - 1].second.substr(0, 8), list[i - 1].second.substr(8, 2)};
    break;
  }
  HourPair result{GetPrevDate(), std::wstring()};
  if (!result.first.empty()) {
    const std::vector<TimeListEntry> prev = GetTimeList(result.first, std::wstring(), false);
    // Walks back from the latest stamp and takes only one that carries the previous date itself,
    // so a stamp of another day in that list is not passed off as one of its hours.
    for (auto it = prev.rbegin(); it != prev.rend(); ++it)
      if (StartsWith(it->second, result.first)) {
        result.second = it->second.substr(8, 2);
        break;
      }
  }
  return result;
}

// The mirror of FindPrevHour: a first stamp in a later hour wins at once, then the entry after the
// selected hour, then the first stamp of the next listed date.
CCameraRecordInfo::HourPair CCameraRecordInfo::Impl::FindNextHour() {
  const std::int64_t sel = GetSelectedTime();
  const Fields s = LocalOf(sel);
  const std::vector<TimeListEntry> list = GetTimeList(std::wstring(), std::wstring(), false);
  if (!list.empty()) {
    const std::wstring& stamp = list.front().second;
    const std::int64_t first = StampTime(stamp);
    if (first > sel && LocalOf(first).hour > s.hour) return {stamp.substr(0, 8), stamp.substr(8, 2)};
  }
  const std::wstring selHour = Format(L"%04d%02d%02d%02d", s.year, s.month, s.day, s.hour);
  // Runs from the back to find the last stamp of the selected hour, since its successor is the
  // first one outside that hour. The decrement inside the test keeps the unsigned index from
  // passing below 0.
  for (std::size_t i = list.size(); i-- > 0;) {
    if (!StartsWith(list[i].second, selHour)) continue;
    if (i + 1 < list.size()) return {list[i + 1].second.substr(0, 8), list[i + 1].second.substr(8, 2)};
    break;
  }
  HourPair result{GetNextDate(), std::wstring()};
  if (!result.first.empty()) {
    const std::vector<TimeListEntry> next = GetTimeList(result.first, std::wstring(), false);
    if (!next.empty()) result.second = next.front().second.substr(8, 2);
  }
  return result;
}

// The time a leaf folder's path names, by the camera's layout; false when its names give none
// (such a folder lies in no hour).
bool CCameraRecordInfo::Impl::FolderTime(const std::wstring& path, std::int32_t layout, std::int64_t* time) {
  // Takes the last three names off the path. In the native layout the date and the time are the
  // last two names, so 20240315 and 1430 join to 202403151430.
  const CRecordNameHelper names;
  std::wstring rest = path;
  const std::wstring leaf = names.SplitLastName(rest);
  const std::wstring parent = names.SplitLastName(rest);
  const std::wstring grandparent = names.SplitLastName(rest);
  std::wstring text;
  if (layout == FolderLayout::kNative) {
    text = parent + leaf;
  } else if (grandparent.size() >= 4 && parent.size() >= 5) {
    // The character between month and day is skipped: 2024年 and 03月15日 give 20240315. The export
    // layout then appends the leaf whole, while the remaining layout picks two digits on either
    // side of the leaf's separator.
    text = grandparent.substr(0, 4) + parent.substr(0, 2) + parent.substr(3, 2);
    if (layout == FolderLayout::kExport)
      text += leaf;
    else if (leaf.size() >= 5)
      text += leaf.substr(0, 2) + leaf.substr(3, 2);
  }
  // Date, hour and minute make exactly 12 characters; other lengths come from names that are not
  // time folders.
  if (text.size() != 12) return false;
  try {
    *time = StampTime(text);
  } catch (const ATL::CAtlException&) {
    // Twelve characters can still name no time, such as month 13. That only means the folder has
    // no time, so the exception stops here.
    return false;
  }
  return true;
}

// Gathers the folders to parse for one hour from two time lists: the previous date's, whose
// recordings may reach into this hour, and the hour's own.
std::vector<std::wstring> CCameraRecordInfo::Impl::BuildHourFolderList(int year, int month, int day, int hour) {
  const std::wstring prevDate = GetPrevDate();
  const std::vector<TimeListEntry> prevList = GetTimeList(prevDate, std::wstring(), false);
  const std::vector<TimeListEntry> hourList =
      GetTimeList(Format(L"%04d%02d%02d", year, month, day), Format(L"%02d", hour), false);
  // A year this low yields an empty list, while the other fields out of range throw.
  if (year <= 1899) return {};
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23) ATL::AtlThrow(E_FAIL);
  const std::int64_t t0 = MakeLocal(year, month, day, hour, 0, 0);
  const CameraRecordEntry camera = SelectedCamera();
  // The set merges a folder named by several stamps, so it is handed to the parser once.
  std::set<std::wstring, TextLess> folders;
  for (const TimeListEntry& entry : prevList) {
    std::int64_t folderTime = 0;
    // An entry of the previous date counts when its stamp lies after the start of the hour or its
    // folder's time is not before it. For 00:00 on the 15th, a stamp of 00:00:10 on the 15th found
    // in the list of the 14th brings in its folder.
    if (StampTime(entry.second) > t0 || (FolderTime(entry.first, camera.folderLayout, &folderTime) && folderTime >= t0))
      folders.insert(entry.first);
  }
  // The start goes back through LocalOf so that both sides of the comparison below have passed the
  // same local-time conversion.
  const Fields h0 = LocalOf(t0);
  const std::wstring hourText = Format(L"%04d%02d%02d%02d", h0.year, h0.month, h0.day, h0.hour);
  for (const TimeListEntry& entry : hourList) {
    const Fields s = LocalOf(StampTime(entry.second));
    if (Format(L"%04d%02d%02d%02d", s.year, s.month, s.day, s.hour) != hourText) continue;
    std::int64_t folderTime = 0;
    // Event recordings need only the matching stamp. Others also need a folder time at or after
    // the start: for hour 14, folder 1430 is taken and folder 1330 is not.
    if (camera.recordKind == IndexRecordKind::kEvent ||
        (FolderTime(entry.first, camera.folderLayout, &folderTime) && folderTime >= t0))
      folders.insert(entry.first);
  }
  return std::vector<std::wstring>(folders.begin(), folders.end());
}

// Submits the hour's parse job, waits for it unless noWait is set, then returns the whole hour or,
// with minute 0 or above, only the entries that touch that minute.
std::vector<RecordFileEntry> CCameraRecordInfo::Impl::GetFileList(int year, int month, int day, int hour, int minute,
                                                                  bool noWait, bool* doneOut) {
  // Set first, so that each early return below reports an unfinished list.
  if (doneOut != nullptr) *doneOut = false;
  // Catches the zeros and the -1 that LocalOf and Number give for a missing time. Hour 0 is
  // midnight and passes.
  if (year <= 0 || month <= 0 || day <= 0 || hour < 0) return {};
  const std::vector<std::wstring> folders = BuildHourFolderList(year, month, day, hour);
  const std::wstring key = FileKey(Format(L"%04d%02d%02d", year, month, day), Format(L"%02d", hour));
  bool isNew = false;
  const std::shared_ptr<std::vector<RecordFileEntry>> results = SubmitFileList(key, folders, &isNew);
  // The job stays submitted, so a later call for the same hour can find its results ready.
  if (noWait) return {};
  // The shared pointer keeps this parser alive through the wait even if the set of parsers is
  // replaced meanwhile.
  const std::shared_ptr<CRecordFileParser> parser = CopyParsers().recordFile;
  bool done = false;
  if (parser->IsWorkerThread()) {
    // A listener told of a finished job, on the worker that alone could run the one queued
    // here: it asks once. The queued job's own notice comes back when the list is ready.
    done = parser->IsDone(key, 0, 0, 0, 0, 0);
  } else {
    if (isNew) Sleep(300);
    // At most 20 polls, about 2 seconds, after the 300 ms head start a new job gets.
    for (int i = 0; i < 20 && !done; ++i) {
      done = parser->IsDone(key, 0, 0, 0, 0, 0);
      if (!done) Sleep(100);
    }
  }
  if (!done) return {};
  if (doneOut != nullptr) *doneOut = true;
  std::vector<RecordFileEntry> list;
  {
    // The vector is shared with the job that fills it, so it is copied under the lock and filtered
    // outside it.
    CInfoLock held(lock);
    list = *results;
  }
  if (minute < 0) return list;
  const bool event = SelectedCamera().recordKind == IndexRecordKind::kEvent;
  std::vector<RecordFileEntry> chosen;
  for (const RecordFileEntry& entry : list) {
    int beginMinute = LocalOf(entry.begin).minute;
    int endMinute = LocalOf(entry.end - 1).minute;  // end is exclusive
    if (!event) {
      // Minutes fall into five-minute slots here. A file from 14:07 to 14:12 begins in slot 5 and,
      // its last second being 14:11:59, ends in slot 10, so it is chosen for minute 5 and for
      // minute 10.
      beginMinute = std::max(0, beginMinute - beginMinute % 5);
      endMinute = std::max(0, endMinute - endMinute % 5);
    }
    if (beginMinute == minute || endMinute == minute) chosen.push_back(entry);
  }
  return chosen;
}

std::vector<RecordFileEntry> CCameraRecordInfo::Impl::HourFileList(const HourPair& hour, bool noWait) {
  // A pair without a date becomes year 0, for which GetFileList returns an empty list.
  return GetFileList(Number(hour.first, 0, 4), Number(hour.first, 4, 2), Number(hour.first, 6, 2),
                     Number(hour.second, 0, 2), -1, noWait);
}

std::vector<RecordFileEntry> CCameraRecordInfo::Impl::GetPrevHourFileList(bool noWait) {
  return HourFileList(FindPrevHour(), noWait);
}

std::vector<RecordFileEntry> CCameraRecordInfo::Impl::GetNextHourFileList(bool noWait) {
  return HourFileList(FindNextHour(), noWait);
}

std::vector<RecordFileEntry> CCameraRecordInfo::Impl::GetSelectedHourFileList(bool noWait, std::int64_t* listedTime) {
  // The neighbouring hours are requested for their effect on the file list cache; their lists are
  // dropped. Without noWait, each of these calls may wait for its own job.
  GetPrevHourFileList(noWait);
  GetNextHourFileList(noWait);
  // Read once, so that the list and listedTime describe the same selection even if it changes
  // during the wait. A list that did not finish is reported as -1.
  const std::int64_t time = GetSelectedTime();
  const Fields sel = LocalOf(time);
  bool done = false;
  std::vector<RecordFileEntry> list = GetFileList(sel.year, sel.month, sel.day, sel.hour, -1, noWait, &done);
  if (listedTime != nullptr) *listedTime = done ? time : -1;
  return list;
}

// Looks up the event that starts at exactly the given second and turns its lengths into a window.
// False leaves begin and end as the caller set them.
bool CCameraRecordInfo::Impl::FindTriggerEventWindow(int year, int month, int day, int hour, int minute, int second,
                                                     std::int64_t& begin, std::int64_t& end) {
  const CameraRecordEntry camera = SelectedCamera();
  std::wstring dateFolder;
  if (camera.folderLayout == FolderLayout::kNative)
    dateFolder = Format(L"%04d%02d%02d", year, month, day);
  else if (camera.folderLayout == FolderLayout::kExport)
    dateFolder = Format(L"%04d年/%02d月%02d日", year, month, day);
  // Event folders cover half an hour each: 14:29 belongs to 1400 and 14:30 to 1430.
  const std::wstring folder = platform::JoinPath(platform::JoinPath(camera.cameraFolder, dateFolder),
                                                 Format(L"%02d", hour) + (minute > 29 ? L"30" : L"00"));
  CTriggerEventReader reader;
  if (!reader.Create()) return false;
  long count = 0;
  if (!reader.GetEventCount(folder, &count)) return false;
  wchar_t target[64];
  std::swprintf(target, 64, L"%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  for (long index = 0; index < count; ++index) {
    CTriggerEventReader::Event event;
    // An event that cannot be read is passed over, whereas a matching one with an unusable time or
    // length ends the search.
    if (!reader.GetEventInfo(folder, index, &event)) continue;
    // Compares the 19 characters up to the seconds, so a fraction after them does not prevent a
    // match.
    if (event.time.compare(0, 19, target) != 0) continue;
    std::int64_t time = 0;
    if (!ParseDateTimeText(event.time, time) || time == 0) return false;
    // Lengths from the recording disk: computed in 64 bits, a damaged record is no event.
    const std::int64_t pre = event.pre, post = event.post < 0 ? -event.post : event.post;
    // The sign of post is dropped above, but a negative pre is refused. An event at 14:42:07 with
    // pre 5 and post -10 gives the window 14:42:02 to 14:42:17.
    if (pre < 0 || pre > CRecordFileParser::kMaxEventSeconds || post > CRecordFileParser::kMaxEventSeconds) return false;
    begin = time - pre;
    end = time + post;
    return true;
  }
  return false;
}

void CCameraRecordInfo::Impl::SelectedTriggerWindow(std::int64_t& begin, std::int64_t& end) {
  std::wstring date, hour, minute, second;
  {
    // The texts are copied together, so date and time belong to one selection, and the lock is
    // free again before the event reader runs.
    CInfoLock held(lock);
    date = selectedDate;
    hour = selectedHour;
    minute = selectedMinute;
    second = selectedSecond;
  }
  // Without an event both stay 0. The previous-hour walk then takes both of its earlier hours, and
  // the next-hour walk stops after its first.
  begin = end = 0;
  FindTriggerEventWindow(Number(date, 0, 4), Number(date, 4, 2), Number(date, 6, 2), Number(hour, 0, 9),
                         Number(minute, 0, 9), Number(second, 0, 9), begin, end);
}

// Joins the previous recorded hour with the one or two clock hours before the selection that the
// event window may reach back into.
std::vector<RecordFileEntry> CCameraRecordInfo::Impl::GetPrevTriggerHourFileList(bool noWait) {
  std::int64_t begin = 0, end = 0;
  SelectedTriggerWindow(begin, end);
  const HourPair prev = FindPrevHour();
  std::vector<RecordFileEntry> result = HourFileList(prev, noWait);
  const std::int64_t sel = GetSelectedTime();
  for (const std::int64_t offset : {7200, 3600}) {
    const std::int64_t t = sel - offset;
    const Fields f = LocalOf(t);
    const HourPair own{Format(L"%04d%02d%02d", f.year, f.month, f.day), Format(L"%02d", f.hour)};
    // With 14:10 selected and the window beginning at 13:50, the two-hour step gives 13:10 and is
    // skipped, and the one-hour step gives 14:10 and adds hour 13. The comparison with prev keeps
    // an hour from being added twice.
    if (t + 3600 >= begin && own != prev) {
      const auto more = GetFileList(f.year, f.month, f.day, f.hour, -1, noWait);
      result.insert(result.end(), more.begin(), more.end());
    }
  }
  return result;
}

std::vector<RecordFileEntry> CCameraRecordInfo::Impl::GetNextTriggerHourFileList(bool noWait) {
  std::int64_t begin = 0, end = 0;
  SelectedTriggerWindow(begin, end);
  const HourPair next = FindNextHour();
  std::vector<RecordFileEntry> result = HourFileList(next, noWait);
  std::int64_t t = GetSelectedTime();
  // Adds the clock hours after the selection, at most 25, leaving out the one already listed as
  // the next recorded hour.
  for (int i = 0; i < 25; ++i) {
    t += 3600;
    const Fields f = LocalOf(t);
    const HourPair own{Format(L"%04d%02d%02d", f.year, f.month, f.day), Format(L"%02d", f.hour)};
    if (own != next) {
      const auto more = GetFileList(f.year, f.month, f.day, f.hour, -1, noWait);
      result.insert(result.end(), more.begin(), more.end());
    }
    // Tested after the hour is added, so at least one hour is looked at. With 14:10 selected and
    // an end of 15:30, hours 15 and 16 are both visited before 16:10 stops the loop.
    if (end < t) break;
  }
  return result;
}

std::vector<RecordFileEntry> CCameraRecordInfo::Impl::GetSelectedTriggerHourFileList(bool noWait) {
  // Both calls serve to get the surrounding hours parsed into the cache; only the selected hour's
  // own list is returned.
  GetPrevTriggerHourFileList(noWait);
  GetNextTriggerHourFileList(noWait);
  const Fields sel = LocalOf(GetSelectedTime());
  return GetFileList(sel.year, sel.month, sel.day, sel.hour, -1, noWait);
}

// Parses the hours an event window touches into a cache of their own, which each call empties
// first, and returns the files that overlap the window.
std::vector<RecordFileEntry> CCameraRecordInfo::Impl::GetTriggerFileList(int year, int month, int day, int hour,
                                                                         int minute, int second, bool noWait,
                                                                         std::int64_t& begin, std::int64_t& end) {
  // The jobs of the lists emptied here are withdrawn; a job still running keeps its own share.
  std::vector<std::wstring> withdrawn;
  {
    CInfoLock held(lock);
    for (const auto& [key, list] : triggerFileListCache) withdrawn.push_back(key);
    triggerFileList.clear();
    triggerFileListCache.clear();
  }
  const std::shared_ptr<CRecordFileParser> parser = CopyParsers().recordFile;
  // Cancelled only after the lock is released, so this method does not hold it while calling the
  // parser.
  for (const std::wstring& key : withdrawn) parser->Cancel(key);
  if (year <= 0 || month <= 0 || day <= 0 || hour < 0 || minute < 0 || second < 0) return {};
  // When no event matches, begin and end keep the values passed in, and the walk below runs over
  // those.
  FindTriggerEventWindow(year, month, day, hour, minute, second, begin, end);
  const CameraRecordEntry camera = SelectedCamera();
  // Hour by hour from the hour of begin to the hour of end: the hours a walk by seconds meets.
  std::wstring previousHour = L"99";
  for (std::int64_t t = begin; t <= end;) {
    const Fields f = LocalOf(t);
    const std::wstring hourText = Format(L"%02d", f.hour);
    if (hourText != previousHour) {
      previousHour = hourText;
      const std::wstring key = FileKey(Format(L"%04d%02d%02d", f.year, f.month, f.day), hourText);
      std::wstring dates;
      if (camera.folderLayout == FolderLayout::kNative)
        dates = Format(L"%04d%02d%02d", f.year, f.month, f.day);
      else if (camera.folderLayout == FolderLayout::kExport)
        dates = Format(L"%04d年/%02d月%02d日", f.year, f.month, f.day);
      // Two half-hour folders make up an hour: 1400 and 1430 for hour 14. In a layout without a
      // date form here both names stay empty.
      std::vector<std::wstring> folders(2);
      if (!dates.empty()) {
        const std::wstring dateFolder = platform::JoinPath(camera.cameraFolder, dates);
        folders[0] = platform::JoinPath(dateFolder, hourText + L"00");
        folders[1] = platform::JoinPath(dateFolder, hourText + L"30");
      }
      // Each hour gets a fresh vector, owned jointly by the cache and the job, so emptying the
      // cache cannot free it under a running job.
      auto results = std::make_shared<std::vector<RecordFileEntry>>();
      {
        CInfoLock held(lock);
        triggerFileListCache[key] = results;
      }
      Submit(key, folders, results);
      if (!noWait) {
        // Each hour is awaited before the next is submitted, for about 10 seconds at most: 300 ms
        // and then up to 100 polls of 100 ms.
        Sleep(300);
        bool done = false;
        for (int i = 0; i < 100 && !done; ++i) {
          done = parser->IsDone(key, 0, 0, 0, 0, 0);
          if (!done) Sleep(100);
        }
        // One unfinished hour gives up the whole result, since a partial list would look like a
        // complete one.
        if (!done) return {};
      }
    }
    // The start of the next local hour.
    if (f.hour < 0) break;
    // A begin of 14:42:07 steps to 15:00:00 and from there on the hour. After 23 the hour passed
    // is 24, which the conversion carries into the next day.
    std::tm next = platform::LocalFields(f.year, f.month, f.day, f.hour + 1, 0, 0);
    const std::int64_t following = platform::MakeTime64(&next);
    // A failed conversion or one that does not move forward ends the walk, which would otherwise
    // never finish.
    if (following <= t) break;
    t = following;
  }
  if (noWait) return {};
  // Held while the shared vectors are read and triggerFileList is filled; the return value is a
  // copy of it.
  CInfoLock held(lock);
  // An entry is kept when it overlaps the window, edges included: for 14:42:02 to 14:42:17, a file
  // from 14:30 to 14:45 stays and one ending at 14:42:00 is left out.
  for (const auto& [key, list] : triggerFileListCache)
    for (const RecordFileEntry& entry : *list)
      if (!entry.path.empty() && entry.end >= begin && entry.begin <= end) triggerFileList.push_back(entry);
  return triggerFileList;
}

// The hidden state of CCameraRecordInfo, shared by the sources that implement its parts.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "index/CCameraRecordInfo.h"
#include "index/CRecordCameraListParser.h"
#include "index/CRecordFileParser.h"
#include "index/CRecordNameHelper.h"
#include "index/CRecordTimeListParser.h"
#include "index/RecordDateListParsers.h"
#include "platform/sync.h"
#include "platform/text.h"

struct CCameraRecordInfo::Impl {
  using TextLess = platform::Utf16Less;

  // The six parsers, made and replaced together.
  struct Parsers {
    std::shared_ptr<CRecordCameraListParser> cameraList;
    std::shared_ptr<CRecordFileParser> recordFile;
    std::shared_ptr<CRecordTimeListParser> timeList;
    std::shared_ptr<CNativeRecordDateListParser> nativeDateList;
    std::shared_ptr<CExportRecordDateListParser> exportDateList;
    std::shared_ptr<CSnapRecordDateListParser> snapDateList;
  };

  Impl();
  ~Impl();

  // New parsers with every registered listener, in the parser order.
  Parsers MakeParsers();
  Parsers CopyParsers() const;
  static void AddToParsers(const Parsers& parsers, IParserListener* listener);
  static void RemoveFromParsers(const Parsers& parsers, IParserListener* listener);
  std::set<IParserListener*> CopyListeners() const;

  void SetSelectedTime(int year, int month, int day, int hour, int minute, int second, int fraction);
  std::int64_t GetSelectedTime() const;
  void SelectCamera(const CameraRecordEntry& entry);
  void Reset();
  void AddListener(IParserListener* listener);
  void RemoveListener(IParserListener* listener);

  // Parser jobs and caches.
  std::vector<CameraRecordEntry> GetCameraList(const std::wstring& folder, bool asynchronous);
  std::vector<std::wstring> GetDateList(const CameraRecordEntry& entry, bool asynchronous);
  std::vector<TimeListEntry> GetTimeList(std::wstring date, const std::wstring& hour, bool noWait);
  // Adds a new key to fileListCache and requestedFileKeys; submits a new key, or a known one
  // whose job is pending. The key's results vector.
  std::shared_ptr<std::vector<RecordFileEntry>> SubmitFileList(const std::wstring& key,
                                                               const std::vector<std::wstring>& folders, bool* isNew);
  void Submit(const std::wstring& key, const std::vector<std::wstring>& folders,
              const std::shared_ptr<std::vector<RecordFileEntry>>& results);
  void PruneFileListCache();

  // Hour file lists.
  struct Fields {
    int year, month, day, hour, minute, second;
  };
  static std::wstring Format(const wchar_t* format, int a, int b = 0, int c = 0, int d = 0);
  // Local fields of a time; 0 for year, month and day and -1 for the rest when it has none.
  static Fields LocalOf(std::int64_t time);
  // A local time from fields in their calendar ranges (E_FAIL otherwise), E_INVALIDARG when the
  // clock cannot hold it.
  static std::int64_t MakeLocal(int year, int month, int day, int hour, int minute, int second);
  static std::int64_t StampTime(const std::wstring& stamp);
  static bool FolderTime(const std::wstring& path, std::int32_t layout, std::int64_t* time);
  std::wstring FileKey(const std::wstring& date, const std::wstring& hour) const;
  CameraRecordEntry SelectedCamera() const;
  std::wstring NeighbourDate(int step) const;
  std::wstring GetPrevDate() const;
  std::wstring GetNextDate() const;
  HourPair FindPrevHour();
  HourPair FindNextHour();
  std::vector<std::wstring> BuildHourFolderList(int year, int month, int day, int hour);
  // done (when given) tells whether the list came back whole: false with noWait or a parse
  // that did not finish in time.
  std::vector<RecordFileEntry> GetFileList(int year, int month, int day, int hour, int minute, bool noWait,
                                           bool* done = nullptr);
  std::vector<RecordFileEntry> HourFileList(const HourPair& hour, bool noWait);
  std::vector<RecordFileEntry> GetPrevHourFileList(bool noWait);
  std::vector<RecordFileEntry> GetNextHourFileList(bool noWait);
  std::vector<RecordFileEntry> GetSelectedHourFileList(bool noWait, std::int64_t* listedTime = nullptr);
  bool FindTriggerEventWindow(int year, int month, int day, int hour, int minute, int second, std::int64_t& begin,
                              std::int64_t& end);
  void SelectedTriggerWindow(std::int64_t& begin, std::int64_t& end);
  std::vector<RecordFileEntry> GetPrevTriggerHourFileList(bool noWait);
  std::vector<RecordFileEntry> GetNextTriggerHourFileList(bool noWait);
  std::vector<RecordFileEntry> GetSelectedTriggerHourFileList(bool noWait);
  std::vector<RecordFileEntry> GetTriggerFileList(int year, int month, int day, int hour, int minute, int second,
                                                  bool noWait, std::int64_t& begin, std::int64_t& end);

  std::wstring selectedDate;
  std::wstring selectedHour;
  std::wstring selectedMinute;
  std::wstring selectedSecond;
  std::wstring selectedFraction;
  std::vector<std::wstring> dateList;
  // Cached vectors are shared with the parser jobs that fill them: dropping an entry drops only
  // the cache's share.
  std::map<std::wstring, std::shared_ptr<std::vector<TimeListEntry>>, TextLess> timeListCache;
  std::vector<std::wstring> timeListKeys;
  CameraRecordEntry selectedCamera;
  std::vector<CameraRecordEntry> cameraList;
  std::vector<RecordFileEntry> triggerFileList;
  std::map<std::wstring, std::shared_ptr<std::vector<RecordFileEntry>>, TextLess> fileListCache;
  std::map<std::wstring, std::shared_ptr<std::vector<RecordFileEntry>>, TextLess> triggerFileListCache;
  std::set<std::wstring, TextLess> requestedFileKeys;
  Parsers parsers;
  std::set<IParserListener*> listeners;
  mutable std::recursive_mutex listenerLock;  // guards listeners only
  mutable platform::CRITICAL_SECTION lock;    // the record-information lock
};

// Holds the record-information lock for a scope.
class CInfoLock {
 public:
  explicit CInfoLock(platform::CRITICAL_SECTION& section) : m_section(section) {
    platform::EnterCriticalSection(&m_section);
  }
  ~CInfoLock() { platform::LeaveCriticalSection(&m_section); }
  CInfoLock(const CInfoLock&) = delete;
  CInfoLock& operator=(const CInfoLock&) = delete;

 private:
  platform::CRITICAL_SECTION& m_section;
};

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
#include "index/RecordDateListParsers.h"
#include "platform/sync.h"
#include "platform/text.h"

struct CCameraRecordInfo::Impl {
  using TextLess = platform::Utf16Less;

  // The six parsers (those that exist so far), made and replaced together.
  struct Parsers {
    std::shared_ptr<CRecordCameraListParser> cameraList;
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

  std::wstring selectedDate;
  std::wstring selectedHour;
  std::wstring selectedMinute;
  std::wstring selectedSecond;
  std::wstring selectedFraction;
  std::vector<std::wstring> dateList;
  std::map<std::wstring, std::vector<TimeListEntry>, TextLess> timeListCache;
  std::vector<std::wstring> timeListKeys;
  CameraRecordEntry selectedCamera;
  std::vector<CameraRecordEntry> cameraList;
  std::vector<RecordFileEntry> triggerFileList;
  std::map<std::wstring, std::vector<RecordFileEntry>, TextLess> fileListCache;
  std::map<std::wstring, std::vector<RecordFileEntry>, TextLess> triggerFileListCache;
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

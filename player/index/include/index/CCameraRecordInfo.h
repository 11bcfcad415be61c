// The record index shared by the player window and the record selector: the selected camera
// and time, the lists found in the chosen recording folder, and the parsers that walk the
// folders on their own worker threads. Listeners hear every camera, date, time and file found
// and every change of the selection.
//
// Locking: the record-information lock (re-entrant) guards the selection, the selected camera
// and every list and cache; parsers append to the lists under it. It is never held while
// waiting for a parser: parsers replaced by Reset are destroyed (which waits for their
// workers) after it has been left. The listener set has a small lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "index/CameraRecordEntry.h"
#include "index/RecordFileEntry.h"
#include "index/TimeListEntry.h"
#include "platform/export.h"

class CRecordCameraListParser;
class CRecordFileParser;
class CRecordTimeListParser;
class CNativeRecordDateListParser;
class CExportRecordDateListParser;
class CSnapRecordDateListParser;

class CCameraRecordInfo {
 public:
  class KESTRA_VISIBLE IParserListener {
   public:
    virtual ~IParserListener();
    // From the parsers, on the thread running the parse (mostly their workers): record what
    // arrived and return quickly.
    virtual void OnCameraFound(CameraRecordEntry entry) = 0;
    virtual void OnDateFound(std::wstring date) = 0;  // YYYYMMDD
    virtual void OnTimeFound(std::wstring date, std::wstring time) = 0;  // YYYYMMDD, hhmm
    virtual void OnFileFound(RecordFileEntry entry) = 0;
    // From the selection, on the caller's thread (slots 6 and 7 inside the lock).
    virtual void OnCameraSelected(CameraRecordEntry entry) = 0;
    virtual void OnDateTimeSelected(int year, int month, int day, int hour, int minute, int second,
                                    int fraction) = 0;
    virtual void OnSelectionCleared() = 0;
  };

  CCameraRecordInfo();
  ~CCameraRecordInfo();
  CCameraRecordInfo(const CCameraRecordInfo&) = delete;
  CCameraRecordInfo& operator=(const CCameraRecordInfo&) = delete;

  // Registers the listener with the record information and every parser (once however often
  // it is added); RemoveListener takes it off all of them.
  void AddListener(IParserListener* listener);
  void RemoveListener(IParserListener* listener);

  // Stores date "%04d%02d%02d" and hour, minute, second and fraction "%02d" (-1 stays "-1");
  // when any text changed, tells every listener the seven values as given.
  void SetSelectedTime(int year, int month, int day, int hour, int minute, int second, int fraction);
  // The selected local time (summer time left to the zone), negative hour, minute or second
  // read as 0; 0 when no complete date is selected. Fields outside the calendar ranges throw
  // ATL::CAtlException(E_FAIL), a time the clock cannot hold ATL::CAtlException(E_INVALIDARG).
  std::int64_t GetSelectedTime() const;
  // A camera other than the selected one (number, name, root folder or record kind differ)
  // cancels the parsers' pending work, empties the caches, becomes the selection and is told
  // to every listener. The selected time stays.
  void SelectCamera(CameraRecordEntry entry);
  // Clears the selected date, hour and camera (minute, second and fraction stay), tells every
  // listener, replaces the parsers by new ones that keep the listeners, and empties the lists.
  void Reset();

  // The cameras of the recording folder: the list found so far (the folder is not looked at
  // once it holds cameras), else a scan of the folder (complete when synchronous; otherwise the
  // cameras arrive through OnCameraFound).
  std::vector<CameraRecordEntry> GetCameraList(const std::wstring& folder, bool asynchronous);
  // The dates of the camera by the parser of its layout (complete when synchronous).
  std::vector<std::wstring> GetDateList(const CameraRecordEntry& entry, bool asynchronous);
  // The time list of the selected date (waiting up to 10 s for its job unless noWait).
  void GetTimeList(std::vector<TimeListEntry>& result, bool noWait);

  // Hour file lists. Calendar failures throw ATL::CAtlException (E_FAIL: fields out of range or
  // an invalid stamp; E_INVALIDARG: a time the clock cannot hold).
  using HourPair = std::pair<std::wstring, std::wstring>;  // date YYYYMMDD, hour hh; empty: none
  HourPair FindPrevHour();
  HourPair FindNextHour();
  // The time folders of an hour (those of the previous date that reach into it included).
  std::vector<std::wstring> BuildHourFolderList(int year, int month, int day, int hour);
  // The record files of an hour, or of one minute of it; empty when the parser does not finish
  // within 2.3 s (its job goes on) or with noWait (the job is queued). Called on the record-file
  // parser's own worker (from a listener's OnFileFound) it never waits: an hour not done yet
  // gives an empty list at once, and its job's notice follows once it is.
  std::vector<RecordFileEntry> GetFileList(int year, int month, int day, int hour, int minute, bool noWait);
  std::vector<RecordFileEntry> GetPrevHourFileList();
  std::vector<RecordFileEntry> GetNextHourFileList();
  std::vector<RecordFileEntry> GetSelectedHourFileList(bool noWait);
  // The same, waiting; listedTime receives the selected time whose hour was listed when its list
  // came back whole (also with no file in it), -1 when its parse did not finish in time.
  std::vector<RecordFileEntry> GetSelectedHourFileList(std::int64_t* listedTime);
  std::vector<RecordFileEntry> GetPrevTriggerHourFileList();
  std::vector<RecordFileEntry> GetNextTriggerHourFileList();
  std::vector<RecordFileEntry> GetSelectedTriggerHourFileList(bool noWait);
  // The window of the trigger event recorded at that second: begin and end stay as they were
  // when none is found (or its record is damaged); true when found.
  bool FindTriggerEventWindow(int year, int month, int day, int hour, int minute, int second, std::int64_t& begin,
                              std::int64_t& end);
  // The record files overlapping the window of the trigger event at that second; empty when an
  // hour of the window does not finish within 10.3 s, or with noWait.
  std::vector<RecordFileEntry> GetTriggerFileList(int year, int month, int day, int hour, int minute, int second,
                                                  bool noWait, std::int64_t& begin, std::int64_t& end);

  // The parsers in use now (replaced by Reset).
  std::shared_ptr<CRecordCameraListParser> CameraListParser() const;
  std::shared_ptr<CRecordFileParser> FileParser() const;
  std::shared_ptr<CRecordTimeListParser> TimeListParser() const;
  std::shared_ptr<CNativeRecordDateListParser> NativeDateListParser() const;
  std::shared_ptr<CExportRecordDateListParser> ExportDateListParser() const;
  std::shared_ptr<CSnapRecordDateListParser> SnapDateListParser() const;

  struct Impl;

 private:
  Impl* m_impl;
};

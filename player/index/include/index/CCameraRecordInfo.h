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

#include "index/CameraRecordEntry.h"
#include "index/RecordFileEntry.h"
#include "index/TimeListEntry.h"
#include "platform/export.h"

class CRecordCameraListParser;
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

  // The parsers in use now (replaced by Reset).
  std::shared_ptr<CRecordCameraListParser> CameraListParser() const;
  std::shared_ptr<CNativeRecordDateListParser> NativeDateListParser() const;
  std::shared_ptr<CExportRecordDateListParser> ExportDateListParser() const;
  std::shared_ptr<CSnapRecordDateListParser> SnapDateListParser() const;

  struct Impl;

 private:
  Impl* m_impl;
};

// The folder thread of the event feeds: it polls the upload folder, keeps the name-sorted list
// of matching files, groups pictures into events and hands each event to the listener picture
// by picture ("jpeg" loop), or hands groups of event-data files to the parser ("sony" loop).
#pragma once

#include "KestraLib/EventFeed.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/Plugin.h"
#include "KestraLib/Thread.h"
#include "KestraLib/TimeStamp.h"
#include "events/FileNameMatcher.h"
#include "platform/folder_listing.h"
#include "platform/ole_date.h"

#include "KestraLib/Exception.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace events {

class CParser;

class CEventBinaryThread : public KestraLib::CWorkerThread {
 public:
  // One matched file of the folder.
  class CEventFileObject {
   public:
    virtual ~CEventFileObject() = default;
    std::wstring name;
    platform::COleDateTime created;  // the file's creation time, local, whole seconds
    platform::COleDateTime time;     // parsed from the name
    std::uint16_t milliseconds = 0;
    int sequence = -1;
    std::wstring tag;
  };
  using FileList = std::vector<std::unique_ptr<CEventFileObject>>;

  CEventBinaryThread(const KestraLib::CKeyValueList& list, const KestraLib::CEventMotionConfig& config,
                     KestraLib::IEventThreadCallback* listener);
  ~CEventBinaryThread() override;

  void SetParameters(const KestraLib::ParameterMap& parameters) { m_parameters = parameters; }

  // The matcher of a pattern: true and the name's fields when name matches.
  static bool MatchFileName(const std::wstring& name, const std::wstring& pattern,
                            CFileNameFields& fields);

  // Hands one picture of the event being assembled to the listener (the parser calls it).
  void DeliverFrame(const void* data, unsigned size, const KestraLib::CTimeStamp& time);

 protected:
  void ThreadMain() override;

  void RunJpegLoop();
  void RunSonyLoop();
  void ScanFolder(FileList& list);
  static bool EqualsNoCase(const std::wstring& a, const wchar_t* b);
  // Whole seconds since the entry's file was created.
  static std::int64_t AgeSeconds(const CEventFileObject& entry);
  // One delivery pass over the list (the feeds differ here).
  virtual void DeliverEvents(FileList& list);
  int AverageInterval(const FileList& list) const;
  bool IsTimeLimitReached(const CEventFileObject& entry) const;
  std::uint32_t AddFileSize(const CEventFileObject& entry);

  // The picture stamp of an entry, with the sub-second rule of the two camera models; throws the
  // time stamp's error when it cannot hold the time. HasStamp: MakeStamp would not throw.
  KestraLib::CTimeStamp MakeStamp(const CEventFileObject& entry) const;
  bool HasStamp(const CEventFileObject& entry) const;
  std::wstring PathOf(const std::wstring& name) const { return platform::JoinFolder(m_folder, name); }
  bool FolderExists() const;
  // The parser of one event's data files (a build with more codecs gives its own).
  virtual std::unique_ptr<CParser> MakeParser();
  // Delivers the first `run` entries of the list as one event.
  void DeliverRun(FileList& list, int run, int preCount);
  // Tells the listener once that a new event begins (OnEnterNewEvent).
  void AnnounceEvent();
  // At a run's boundary on entry e: the new event announced, and the first `run` entries
  // delivered when e is older than the receive time-out. True when they were (the pass ends).
  bool DeliverAtBoundary(FileList& list, const CEventFileObject& e, std::size_t run, int preCount);
  // Reads one picture of the folder and hands it to the listener with the stamp, then deletes
  // it (a file grown past the read limit is reported and left).
  void HandOver(const CEventFileObject& entry, const KestraLib::CTimeStamp& stamp);
  // The feed's error at a line of its thread body (its revision and source file).
  KestraLib::CException_LogicError LogicError(int line) const;
  // Reports a failed start as an error at the line; false when the folder is usable.
  bool ReportStartError(int emptyLine, int unlistedLine);
  // Runs a loop; what escapes it ends the thread with OnBeforeThreadStop (a CException as
  // itself, anything else as a logic error at the line).
  template <class Loop>
  void RunReported(Loop&& loop, int line);

  const char* m_revision = "$Rev: 171 $";
  int m_vanishedLine = 184;  // the picture loop's error when the folder goes

  KestraLib::IEventThreadCallback* m_listener;
  KestraLib::ParameterMap m_parameters;
  KestraLib::CEventMotionConfig m_config;
  KestraLib::CKeyValueList m_list;
  std::wstring m_folder;
  int m_receiveTimeOut = 0;  // milliseconds
  int m_intervalAddSec = 10;
  int m_preImage = 0;
  int m_eventNumber = 1;
  int m_announcedEvent = -1;
  std::wstring m_pattern;
  std::wstring m_model;
  std::uint32_t m_limitBytes = 0;
  std::uint32_t m_runBytes = 0;
  int m_limitMilliseconds = 0;
  platform::COleDateTime m_runStart;
  int m_runStartMilliseconds = 0;

  bool m_isPanasonic = false;
  bool m_isSanyo = false;
  std::unique_ptr<CFileNameMatcher> m_matcher;
  platform::CFileUseProbe m_useProbe;
};

template <class Loop>
void CEventBinaryThread::RunReported(Loop&& loop, int line) {
  try {
    loop();
  } catch (const KestraLib::CException& error) {
    if (m_listener != nullptr) m_listener->OnBeforeThreadStop(KestraLib::CTimeStamp(), &error);
  } catch (...) {
    if (m_listener != nullptr) {
      const auto error = LogicError(line);
      m_listener->OnBeforeThreadStop(KestraLib::CTimeStamp(), &error);
    }
  }
}

}  // namespace events

// Lists the recorded times of a camera's date folder: for each leaf folder, the first and last
// stamps of its record-file names (or, for trigger-event recordings, the minute of each event
// of its index), appended to the job's vector as (leaf folder, stamp) and told to every
// listener as a date and an hour-minute. Jobs queue on the parser's COM worker; the most recent
// request is served first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "index/CCameraRecordInfo.h"
#include "platform/sync.h"

namespace HWL {
class CUseComWorkerThread;
}

class CRecordTimeListParser {
 public:
  struct JOB_ITEM {
    int id = 0;            // given by the parser when first queued
    std::wstring folder;   // the date folder to walk; jobs are compared by it
    // Where the walk appends: shared by the requester's cache and the job, so that either may
    // let go first.
    std::shared_ptr<std::vector<TimeListEntry>> results;
  };

  // resultLock guards the results vectors (null: the parser's own lock).
  explicit CRecordTimeListParser(platform::CRITICAL_SECTION* resultLock = nullptr);
  ~CRecordTimeListParser();
  CRecordTimeListParser(const CRecordTimeListParser&) = delete;
  CRecordTimeListParser& operator=(const CRecordTimeListParser&) = delete;

  bool Initialize();
  // Queues the job (a queued job of the same folder is moved to the top instead and keeps its
  // vector) and wakes the worker; never waits. Always true.
  bool Request(std::shared_ptr<JOB_ITEM> job, int recordKind);
  // False while the current job or a queued one has the folder.
  bool IsDone(const std::wstring& folder) const;
  // Drops every job; waits for a running walk to see the stop flag.
  void Cancel();
  // Ends the parser for good; the worker is joined. Idempotent.
  void Stop();
  // Ends the output without waiting (for an owner that holds the result lock).
  void DropResults();
  void AddListener(CCameraRecordInfo::IParserListener* listener);
  void RemoveListener(CCameraRecordInfo::IParserListener* listener);
  // The worker, for its owner's control (the suspend gate).
  HWL::CUseComWorkerThread& GetWorker();

  class Impl;

 private:
  Impl* m_impl;
};

// Lists the record files, and the trigger events, of one recorded hour of a camera from the
// names in the hour's leaf folders (no record file is opened). Jobs are served most recent
// first: a new request interrupts the job being read, which resumes later where it stopped.
// Each finished job is told to the listeners once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "index/CCameraRecordInfo.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace HWL {
class CUseComWorkerThread;
}

class CRecordFileParser {
 public:
  // Where an interrupted job resumes in one folder: the entry being examined, and within a
  // trigger-event index the next event to append (so no event is appended twice).
  struct ResumePosition {
    std::size_t entry = 0;
    long event = 0;
  };

  struct JOB_ITEM {
    int id = 0;            // given by the parser when first queued
    std::wstring keyPath;  // ends in the date YYYYMMDD and the hour hh; jobs are compared by it
    std::vector<std::wstring> folders;  // the leaf folders to read, in order
    std::map<std::wstring, ResumePosition, platform::Utf16Less> resumePositions;
    std::int64_t lastBegin = 0;  // begin of the last entry appended
    // Where entries are appended: shared by the requester's cache and the job, so that either
    // may let go first.
    std::shared_ptr<std::vector<RecordFileEntry>> results;
  };

  // An event whose pre or post length (post taken as a positive number) lies outside this
  // range is damaged and skipped.
  static constexpr std::int64_t kMaxEventSeconds = 86400;

  // resultLock guards the results vectors (null: the parser's own lock).
  explicit CRecordFileParser(platform::CRITICAL_SECTION* resultLock = nullptr);
  ~CRecordFileParser();
  CRecordFileParser(const CRecordFileParser&) = delete;
  CRecordFileParser& operator=(const CRecordFileParser&) = delete;

  bool Initialize();
  // Interrupts the job being read and queues the request above it (a queued job of the same
  // key moves up instead and keeps its folders, positions and vector); never waits. Always true.
  bool Request(std::shared_ptr<JOB_ITEM> job, int recordKind);
  // Whether the key's job is done: no job has the key, or (with a year above 0) it has read an
  // entry beginning more than 5 minutes after the given local time. Waits while a job is read.
  bool IsDone(const std::wstring& keyPath, int year, int month, int day, int hour, int minute);
  // Whether the caller runs on the parser's own worker (a listener told of a finished job):
  // no job can run while such a caller waits.
  bool IsWorkerThread() const;
  // Drops the key's job (the others go on), or every job.
  void Cancel(const std::wstring& keyPath);
  void CancelAll();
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

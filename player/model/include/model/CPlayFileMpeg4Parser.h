// The MPEG-4 parse queue of a monitor store and its pool of parse workers. An item entering
// the parsing state adds itself (with its item lock held; a parser that is not running turns
// the item broken from within); the workers take the jobs in play order (the file at or next
// to the play time, in the play direction) and prepare each job's camera folder beneath the
// shared working folder, turning the item broken when that cannot be made. An item being
// destroyed removes itself, waiting while a worker is busy with it.
//
// The worker count is "mpeg4parsercount" of the client settings (missing or below 1: 2). The
// working folder "KestraPlayer_<thread id>" lies beneath the private work base; every worker
// of one parser, and every parser started on the same thread, shares it.
#pragma once

#include "platform/worker_thread.h"

#include <boost/shared_ptr.hpp>

#include <filesystem>
#include <memory>

class CMpeg4FileItem;
class CPlayTime;
class CPlayerStatus;
class IPlayFileItem;

class CPlayFileMpeg4Parser {
 public:
  // What the parse workers use of their parser.
  class IMpeg4Manager {
   public:
    virtual ~IMpeg4Manager() = default;
    // The next job in play order, filed as in progress with the worker's job event.
    virtual bool TakeNextJob(boost::shared_ptr<CMpeg4FileItem>& job, platform::HANDLE jobEvent) = 0;
    virtual void MarkFile(IPlayFileItem* item, int mark) = 0;
    // The job is done: its waiter (if any) is released.
    virtual void OnParsed(boost::shared_ptr<CMpeg4FileItem> job) = 0;
  };

  CPlayFileMpeg4Parser();
  // Stops first.
  virtual ~CPlayFileMpeg4Parser();
  CPlayFileMpeg4Parser(const CPlayFileMpeg4Parser&) = delete;
  CPlayFileMpeg4Parser& operator=(const CPlayFileMpeg4Parser&) = delete;

  // True when at least one worker started.
  bool Start(CPlayTime* clock, CPlayerStatus* status);
  // No new jobs from here on; the workers end and their working folders are deleted.
  void Stop();
  virtual void AddFile(IPlayFileItem* item);
  // Takes the item's pending job out, or waits until a worker has reported it done.
  virtual void RemoveItem(IPlayFileItem* item);
  void SetIFrameOnly(bool on);

  // The workers started, the first worker's I-frame-only flag and working folder (empty when
  // none), for the store and the tests.
  std::size_t GetWorkerCount() const;
  bool IsIFrameOnly() const;
  std::filesystem::path GetWorkingFolder() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

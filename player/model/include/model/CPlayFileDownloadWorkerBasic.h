// The download worker: on its own COM thread (single-threaded apartment, below normal
// priority) it takes the downloader's next item each time it is woken, moves the item to the
// downloaded state (which runs the item's check) or, when the item was cancelled meanwhile, to
// the receive-error state, reports it finished and wakes itself again until the queue is empty.
#pragma once

#include "platform/worker_thread.h"

#include <memory>

class IPlayFileDownload;

class CPlayFileDownloadWorkerBasic {
 public:
  CPlayFileDownloadWorkerBasic();
  // Stops the thread (at most 10 s wait, then joined).
  ~CPlayFileDownloadWorkerBasic();
  CPlayFileDownloadWorkerBasic(const CPlayFileDownloadWorkerBasic&) = delete;
  CPlayFileDownloadWorkerBasic& operator=(const CPlayFileDownloadWorkerBasic&) = delete;

  // The done event belongs to the downloader. False when the thread, its COM apartment or its
  // work event cannot be had; the worker then never runs.
  bool Start(IPlayFileDownload* downloader, platform::HANDLE doneEvent);
  // Signals the work event when enabled.
  void Wake();
  void SetEnabled(bool enabled);
  bool IsEnabled() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

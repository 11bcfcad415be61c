// The download queue of a monitor store as record-file items and download workers use it.
// Items queue themselves when they enter the downloading state and take themselves out
// (Cancel) before they are destroyed; Cancel waits while a worker is busy with the item.
#pragma once

#include "platform/worker_thread.h"

class IPlayFileItem;

class IPlayFileDownload {
 public:
  virtual ~IPlayFileDownload() = default;
  virtual void Request(IPlayFileItem* item) = 0;
  // The next item for the worker whose done event is given, or null.
  virtual IPlayFileItem* PopNext(platform::HANDLE doneEvent) = 0;
  virtual void Finished(IPlayFileItem* item) = 0;
  virtual void Cancel(IPlayFileItem* item) = 0;
};

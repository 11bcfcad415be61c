// The download queue of continuous and trigger-event recording: items queue themselves under
// their end time, and the one download worker takes them in play order. Forward play takes
// the item ending next after the play time (else the one ending last); reverse play takes
// the item whose span holds the play time, else the one before it in end-time order.
//
// Cancel of an item in work waits until the item is no longer in work (a condition on the
// in-progress map, the downloader lock released while waiting), so a worker that goes on to
// its next item never holds the waiter back.
#pragma once

#include "model/IPlayFileDownload.h"

#include <memory>

class CPlayTime;
class CPlayerStatus;

class CPlayFileDownloaderBasic final : public IPlayFileDownload {
 public:
  CPlayFileDownloaderBasic();
  ~CPlayFileDownloaderBasic() override;
  CPlayFileDownloaderBasic(const CPlayFileDownloaderBasic&) = delete;
  CPlayFileDownloaderBasic& operator=(const CPlayFileDownloaderBasic&) = delete;

  // Stores the clock and status (the third pointer is kept, unused) and starts the worker.
  // True when every worker started.
  bool Initialize(CPlayTime* clock, CPlayerStatus* status, void* window);
  // Enables the first worker, disables the others; the count itself is not used.
  void SetCameraCount(int cameras);
  // Empties the queue, stops every worker and closes the done events.
  void Clear();

  void Request(IPlayFileItem* item) override;
  IPlayFileItem* PopNext(platform::HANDLE doneEvent) override;
  void Finished(IPlayFileItem* item) override;
  void Cancel(IPlayFileItem* item) override;

  // Items waiting for a worker, and the workers started (for the store and the tests).
  std::size_t GetQueuedCount() const;
  std::size_t GetWorkerCount() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

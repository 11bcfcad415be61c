// The motion thread of the stills-to-motion taker: it takes one still image from the Image part
// per frame period, copies it into a frame with the still's own time stamp and hands it to the
// host. The period is measured on the monotonic clock from the start of a take; a take longer
// than the period is followed at once by the next, and nothing is made up for.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/Thread.h"

#include <memory>

namespace LiveStillsToMotion {

class CMotionThread final : public KestraLib::CWorkerThread {
 public:
  // Starts the worker; the thread runs on return. The part and the callback outlive it.
  CMotionThread(KestraLib::IBinaryTakerLive* imagePart, const KestraLib::CMotionConfig& motion,
                KestraLib::IMotionThreadCallback* callback);
  // Stops and waits for the worker (a running take is awaited).
  ~CMotionThread() override;

  // The frame period in milliseconds: denominator * 1000 / numerator, truncated; 0 or less
  // means no wait. The numerator is not 0 (Initialize refuses it).
  static int PeriodMs(int numerator, int denominator);

  struct Impl;

 protected:
  void ThreadMain() override;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace LiveStillsToMotion

// The retrying motion-and-audio thread: it starts the depend part's motion-and-audio stream once
// and deals with failures one medium at a time. When a medium fails the whole inner stream is
// stopped; each medium in play is told that it sleeps and is switched off, and after the retry
// interval it is switched on again, which makes the inner taker build that medium anew.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/RetryConfig.h"
#include "retry/LifeCheck.h"
#include "retry/RetryAdapter.h"

#include <memory>

namespace LiveRetry {

class CMotionAudioThread final : public KestraLib::IMotionAudioThread {
 public:
  // Starts the worker (which registers with the life checker); the thread runs on return.
  CMotionAudioThread(KestraLib::IBinaryTakerLive* taker, KestraLib::IMotionThreadCallback* motion,
                     bool motionEnabled, KestraLib::IAudioThreadCallback* audio, bool audioEnabled,
                     const KestraLib::CRetryConfig& retry, const KestraLib::CNetworkConfig& network,
                     CLifeChekerThread& checker = CLifeChekerThread::Instance(), WallClock clock = &SystemWallClock);
  // Stops and waits for the worker and the inner stream.
  ~CMotionAudioThread() override;

  void RequestStop() override;
  bool IsRequiredStop() const override;
  void BlockWhileRunning(KestraLib::DWORD milliseconds) override;
  bool IsRunning() const override;
  // Throw CException_LogicError "RequestEnable while ThreadStop" when the worker does not run.
  void RequestMotionEnable(bool enable) override;
  void RequestAudioEnable(bool enable) override;
  // Stops and waits for the inner stream, then for the worker.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace LiveRetry

// The one-session motion-and-audio retry: each attempt starts a new inner motion-and-audio
// stream with the flags given at construction, stops it as a whole as soon as anything goes
// wrong, tells each medium that failed that it sleeps (or that it stopped, once its retries
// ran out), waits the retry interval and starts a fresh stream for both. When one medium ends
// for good, both do.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/RetryConfig.h"
#include "retry/RetryAdapter.h"

#include <memory>

namespace LiveRetryOneSession {

class CMotionAudioThread final : public KestraLib::IMotionAudioThread {
 public:
  // Starts the worker; it runs on return.
  CMotionAudioThread(KestraLib::IBinaryTakerLive* taker, KestraLib::IMotionThreadCallback* motion,
                     bool motionEnabled, KestraLib::IAudioThreadCallback* audio, bool audioEnabled,
                     const KestraLib::CRetryConfig& retry, const KestraLib::CNetworkConfig& network,
                     LiveRetry::WallClock clock = &LiveRetry::SystemWallClock);
  // Stops and waits for the worker and the inner stream.
  ~CMotionAudioThread() override;

  void RequestStop() override;
  bool IsRequiredStop() const override;
  void BlockWhileRunning(KestraLib::DWORD milliseconds) override;
  bool IsRunning() const override;
  // Act on the current session only (nothing while no session runs); the next session starts
  // with the flags given at construction. Throw CException_LogicError "RequestEnable while
  // ThreadStop" when the worker does not run.
  void RequestMotionEnable(bool enable) override;
  void RequestAudioEnable(bool enable) override;
  // Stops and waits for the inner stream, then for the worker.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace LiveRetryOneSession

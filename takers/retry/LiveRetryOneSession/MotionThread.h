// The one-session retrying motion and audio threads: LiveRetry's retry loop without a life
// checker. A run that ends without an error ends the thread quietly; a failure to build the
// adapter is reported to the client.
#pragma once

#include "retry/RetryThread.h"

namespace LiveRetryOneSession {

class CMotionThread final : public LiveRetry::CRetryThread<KestraLib::IMotionThreadCallback> {
 public:
  struct Impl {
    using MyMotionCallback = LiveRetry::CMotionAdapter;
  };
  // Starts the worker; the thread runs on return.
  CMotionThread(KestraLib::IBinaryTakerLive* taker, KestraLib::IMotionThreadCallback* client,
                const KestraLib::CRetryConfig& retry, const KestraLib::CNetworkConfig& network,
                LiveRetry::WallClock clock = &LiveRetry::SystemWallClock);
  // Stops and joins the worker, then the inner thread.
  ~CMotionThread() override;
  static const LiveRetry::CRetrySites kSites;

 protected:
  void StartInner(std::unique_ptr<KestraLib::IThread>& inner, Adapter* adapter) override;
};

class CAudioThread final : public LiveRetry::CRetryThread<KestraLib::IAudioThreadCallback> {
 public:
  struct Impl {
    using MyAudioCallback = LiveRetry::CAudioAdapter;
  };
  CAudioThread(KestraLib::IBinaryTakerLive* taker, KestraLib::IAudioThreadCallback* client,
               const KestraLib::CRetryConfig& retry, const KestraLib::CNetworkConfig& network,
               LiveRetry::WallClock clock = &LiveRetry::SystemWallClock);
  ~CAudioThread() override;
  static const LiveRetry::CRetrySites kSites;

 protected:
  void StartInner(std::unique_ptr<KestraLib::IThread>& inner, Adapter* adapter) override;
};

}  // namespace LiveRetryOneSession

// The retrying motion and audio threads: the threads that the retrying taker's StartMotionThread
// and StartAudioThread return. Each runs the depend part's stream thread and restarts it as its
// retry configuration allows. Only the motion thread ends a run whose data stopped for longer
// than ThresholdNonCommunication.
#pragma once

#include "retry/RetryThread.h"

namespace LiveRetry {

class CMotionThread final : public CRetryThread<KestraLib::IMotionThreadCallback> {
 public:
  struct Impl {
    using MyMotionCallback = CMotionAdapter;
  };

  // Starts the worker and registers with the life checker; the thread runs on return.
  CMotionThread(KestraLib::IBinaryTakerLive* taker, KestraLib::IMotionThreadCallback* client,
                const KestraLib::CRetryConfig& retry, const KestraLib::CNetworkConfig& network,
                CLifeChekerThread& checker = CLifeChekerThread::Instance(), WallClock clock = &SystemWallClock);
  // Stops and joins the worker and the inner thread, then leaves the life checker.
  ~CMotionThread() override;

  static const CRetrySites kSites;

 protected:
  void StartInner(std::unique_ptr<KestraLib::IThread>& inner, Adapter* adapter) override;
};

class CAudioThread final : public CRetryThread<KestraLib::IAudioThreadCallback> {
 public:
  struct Impl {
    using MyAudioCallback = CAudioAdapter;
  };

  CAudioThread(KestraLib::IBinaryTakerLive* taker, KestraLib::IAudioThreadCallback* client,
               const KestraLib::CRetryConfig& retry, const KestraLib::CNetworkConfig& network,
               CLifeChekerThread& checker = CLifeChekerThread::Instance(), WallClock clock = &SystemWallClock);
  ~CAudioThread() override;

  static const CRetrySites kSites;

 protected:
  void StartInner(std::unique_ptr<KestraLib::IThread>& inner, Adapter* adapter) override;
};

}  // namespace LiveRetry

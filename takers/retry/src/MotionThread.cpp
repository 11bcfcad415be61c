/*
 * Ties the shared retry loop to the two single-medium streams. Each class supplies its error
 * sites, its choice about the no-data watch and the taker call that opens a stream. The
 * constructor starts the worker, which calls StartInner for each run, and the destructor shuts
 * both down.
 */
#include "retry/MotionThread.h"

namespace LiveRetry {

// The entries are matched by position: noData, clockDuring, clockAfter, unknownEnd,
// unknownException, lifeCheck. Swapping two still compiles but gives errors the wrong site.
const CRetrySites CMotionThread::kSites{"./MotionThread.cpp",
                                        {"$Rev: 2328 $", 451},
                                        {"$Rev: 2328 $", 461},
                                        {"$Rev: 2328 $", 488},
                                        {"$Rev: 2328 $", 505},
                                        {"$Rev: 2328 $", 611},
                                        {"$Rev: 2328 $", 647}};

const CRetrySites CAudioThread::kSites{"./AudioThread.cpp",
                                       {"$Rev: 1933 $", 0},  // the audio thread has no no-data watch
                                       {"$Rev: 1933 $", 420},
                                       {"$Rev: 1933 $", 447},
                                       {"$Rev: 2328 $", 464},
                                       {"$Rev: $", 536},
                                       {"$Rev: 2328 $", 568}};

CMotionThread::CMotionThread(KestraLib::IBinaryTakerLive* taker, KestraLib::IMotionThreadCallback* client,
                             const KestraLib::CRetryConfig& retry, const KestraLib::CNetworkConfig& network,
                             CLifeChekerThread& checker, WallClock clock)
    : CRetryThread(taker, client, retry, network, kSites, true, &checker, clock) {
  // Started here and not in the base constructor, because the worker calls StartInner, which must
  // already resolve to this class.
  Start();
}

// The worker has to be joined here, while StartInner still exists; in the base it is pure virtual.
CMotionThread::~CMotionThread() { Shutdown(); }

void CMotionThread::StartInner(std::unique_ptr<KestraLib::IThread>& inner, Adapter* adapter) {
  Taker()->StartMotionThread(inner, adapter);
}

CAudioThread::CAudioThread(KestraLib::IBinaryTakerLive* taker, KestraLib::IAudioThreadCallback* client,
                           const KestraLib::CRetryConfig& retry, const KestraLib::CNetworkConfig& network,
                           CLifeChekerThread& checker, WallClock clock)
    : CRetryThread(taker, client, retry, network, kSites, false, &checker, clock) {
  Start();
}

CAudioThread::~CAudioThread() { Shutdown(); }

void CAudioThread::StartInner(std::unique_ptr<KestraLib::IThread>& inner, Adapter* adapter) {
  Taker()->StartAudioThread(inner, adapter);
}

}  // namespace LiveRetry

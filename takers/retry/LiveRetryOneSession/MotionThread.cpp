/*
 * Runs the shared retry loop of CRetryThread over one medium, in one variant for motion and one
 * for audio. Each constructor gives the base its client, settings and site table and then starts
 * the worker. When the loop needs a new inner stream it comes back through StartInner, which asks
 * the taker for one that reports to the loop's adapter.
 */
#include "MotionThread.h"

namespace LiveRetryOneSession {

// The unknown-end site is never used: such a run ends quietly. No life checker reports here.
const LiveRetry::CRetrySites CMotionThread::kSites{"./MotionThread.cpp",
                                                   {"$Rev: 2329 $", 372},
                                                   {"$Rev: 2329 $", 381},
                                                   {"$Rev: 2329 $", 406},
                                                   {"$Rev: 2329 $", 0},
                                                   {"$Rev: 2329 $", 489},
                                                   {"$Rev: 2329 $", 0}};

const LiveRetry::CRetrySites CAudioThread::kSites{"./AudioThread.cpp",
                                                  {"$Rev: 2329 $", 0},  // no no-data watch
                                                  {"$Rev: 2329 $", 334},
                                                  {"$Rev: 2329 $", 358},
                                                  {"$Rev: 2329 $", 0},
                                                  {"$Rev: 2329 $", 420},
                                                  {"$Rev: 2329 $", 0}};

CMotionThread::CMotionThread(KestraLib::IBinaryTakerLive* taker, KestraLib::IMotionThreadCallback* client,
                             const KestraLib::CRetryConfig& retry, const KestraLib::CNetworkConfig& network,
                             LiveRetry::WallClock clock)
    : CRetryThread(taker, client, retry, network, kSites, true, nullptr, clock, true) {
  // Started here and not by the base: the worker may call StartInner at once, and that virtual
  // call reaches this class only after the base has been constructed.
  Start();
}

// The worker has to be down before this body is left. In the base's destructor StartInner would no
// longer resolve to this class, so a late retry would fail.
CMotionThread::~CMotionThread() { Shutdown(); }

void CMotionThread::StartInner(std::unique_ptr<KestraLib::IThread>& inner, Adapter* adapter) {
  Taker()->StartMotionThread(inner, adapter);
}

CAudioThread::CAudioThread(KestraLib::IBinaryTakerLive* taker, KestraLib::IAudioThreadCallback* client,
                           const KestraLib::CRetryConfig& retry, const KestraLib::CNetworkConfig& network,
                           LiveRetry::WallClock clock)
    : CRetryThread(taker, client, retry, network, kSites, false, nullptr, clock, true) {
  Start();
}

CAudioThread::~CAudioThread() { Shutdown(); }

void CAudioThread::StartInner(std::unique_ptr<KestraLib::IThread>& inner, Adapter* adapter) {
  Taker()->StartAudioThread(inner, adapter);
}

}  // namespace LiveRetryOneSession

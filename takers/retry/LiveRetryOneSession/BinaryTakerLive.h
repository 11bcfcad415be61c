// The one-session retrying taker: it speaks no camera protocol and has no life checker.
// Initialised with the parts that serve Motion, Audio or MotionAudio, its start functions return
// retrying threads over them; its motion-and-audio thread restarts both media together, one
// inner session per attempt.
#pragma once

#include "MotionAudioThread.h"
#include "MotionThread.h"
#include "retry/RetryTaker.h"

namespace LiveRetryOneSession {

class CBinaryTakerLive final : public LiveRetry::CRetryTaker<CMotionAudioThread, CMotionThread, CAudioThread> {
 public:
  CBinaryTakerLive();
  static const LiveRetry::CRetryTakerSites kSites;
};

}  // namespace LiveRetryOneSession

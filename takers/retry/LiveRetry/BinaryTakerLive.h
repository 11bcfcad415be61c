// The retrying taker: it speaks no camera protocol. Initialised with the parts that serve
// Motion, Audio or MotionAudio, its start functions return retrying threads over them.
#pragma once

#include "retry/MotionAudioThread.h"
#include "retry/MotionThread.h"
#include "retry/RetryTaker.h"

namespace LiveRetry {

class CBinaryTakerLive final : public CRetryTaker<CMotionAudioThread, CMotionThread, CAudioThread> {
 public:
  CBinaryTakerLive();
  static const CRetryTakerSites kSites;
};

}  // namespace LiveRetry

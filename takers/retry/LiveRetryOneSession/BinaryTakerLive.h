// The one-session retrying taker: it speaks no camera protocol and has no life checker.
// Motion, Audio or MotionAudio, its start functions return retrying threads over them; its
// motion-and-audio thread restarts both media together, one inner session per attempt.
#pragma once

#include "KestraLib/LiveTaker.h"

#include <memory>

namespace LiveRetryOneSession {

class CBinaryTakerLive final : public KestraLib::IBinaryTakerLive {
 public:
  CBinaryTakerLive();
  ~CBinaryTakerLive() override;

  void StartMotionAudioThread(std::unique_ptr<KestraLib::IMotionAudioThread>& thread,
                              KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                              KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled) override;
  void StartMotionThread(std::unique_ptr<KestraLib::IThread>& thread,
                         KestraLib::IMotionThreadCallback* callback) override;
  void StartAudioThread(std::unique_ptr<KestraLib::IThread>& thread, KestraLib::IAudioThreadCallback* callback) override;
  std::unique_ptr<KestraLib::IBinaryBlock> TakeImage() override;

  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                  const void* reserved, const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                  const KestraLib::CImageConfig& image, const KestraLib::CAudioConfig& audio) override;
  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                  const void* reserved, const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                  const KestraLib::CImageConfig& image, const KestraLib::CAudioConfig& audio,
                  const KestraLib::CRetryConfig& retry) override;
  bool Check() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;  // null until an Initialize succeeds
};

}  // namespace LiveRetryOneSession

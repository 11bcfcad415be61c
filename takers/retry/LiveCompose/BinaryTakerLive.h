// The composite taker: it speaks no camera protocol. Initialised with a part that serves
// motion and one that serves audio (retrying parts for MotionAudioRetry), its one start
// function returns an acquisition that runs both side by side.
#pragma once

#include "KestraLib/LiveTaker.h"

#include <memory>

namespace LiveCompose {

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

  using KestraLib::IBinaryTakerLive::Initialize;
  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                  const void* reserved, const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                  const KestraLib::CImageConfig& image, const KestraLib::CAudioConfig& audio) override;
  bool Check() override;

 private:
  struct Parts;
  std::unique_ptr<Parts> m_parts;  // null until an Initialize succeeds
};

}  // namespace LiveCompose

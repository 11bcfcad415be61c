// The stills-to-motion taker: it speaks no camera protocol. It serves Motion from the still
// images of its Image part, one take per frame period of the motion configuration, and tells
// the host which resolution and quality that part should take its stills in.
#pragma once

#include "KestraLib/LiveTaker.h"

#include <memory>

namespace LiveStillsToMotion {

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
  // For Image: the own set with the image configuration taking the motion resolution and
  // quality, and an empty retry configuration; empty when the motion has no resolution.
  void GetDependConfig(std::unique_ptr<KestraLib::CTakerConfigSet>& config, enFuncCode code, const void* reserved1,
                       const void* reserved2, const void* reserved3, const KestraLib::CTakerConfigSet& own) override;

  using KestraLib::IBinaryTakerLive::Initialize;
  // Keeps the Image part and the motion configuration; a frame rate must be given, with a
  // numerator other than 0.
  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                  const void* reserved, const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                  const KestraLib::CImageConfig& image, const KestraLib::CAudioConfig& audio) override;
  bool Check() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;  // null until an Initialize succeeds
};

}  // namespace LiveStillsToMotion

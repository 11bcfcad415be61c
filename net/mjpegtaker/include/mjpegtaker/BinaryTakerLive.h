// CBinaryTakerLive: the live-taker object of the motion-JPEG plug-ins. Motion streams only;
// every other start, the still image and the check are not supported.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"

class CBinaryTakerLive final : public KestraLib::IBinaryTakerLive {
 public:
  CBinaryTakerLive() = default;
  ~CBinaryTakerLive() override = default;

  void StartMotionAudioThread(std::unique_ptr<KestraLib::IMotionAudioThread>& thread,
                              KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                              KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled) override;
  // A new stream thread from the configurations of the last Initialize, started.
  void StartMotionThread(std::unique_ptr<KestraLib::IThread>& thread,
                         KestraLib::IMotionThreadCallback* callback) override;
  void StartAudioThread(std::unique_ptr<KestraLib::IThread>& thread, KestraLib::IAudioThreadCallback* callback) override;
  std::unique_ptr<KestraLib::IBinaryBlock> TakeImage() override;

  using KestraLib::IBinaryTakerLive::Initialize;
  // Keeps copies of the options and the network and motion configurations, and sets the
  // module's socket time-out to the camera's "Timeout" times 1000.
  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                  const void* reserved, const KestraLib::CNetworkConfig& network,
                  const KestraLib::CMotionConfig& motion, const KestraLib::CImageConfig& image,
                  const KestraLib::CAudioConfig& audio) override;
  bool Check() override;

 private:
  KestraLib::ParameterMap m_options;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
};

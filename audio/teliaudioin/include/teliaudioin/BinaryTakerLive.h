// CBinaryTakerLive: the live-taker object of the Teli audio-in plug-in. Audio streams only;
// motion, motion with audio, the still image and the check are refused.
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
  void StartMotionThread(std::unique_ptr<KestraLib::IThread>& thread,
                         KestraLib::IMotionThreadCallback* callback) override;
  // A new audio thread from the configurations and entries of the last Initialize, started.
  void StartAudioThread(std::unique_ptr<KestraLib::IThread>& thread, KestraLib::IAudioThreadCallback* callback) override;
  std::unique_ptr<KestraLib::IBinaryBlock> TakeImage() override;

  using KestraLib::IBinaryTakerLive::Initialize;
  // Keeps copies of the entries and the network and audio configurations, and sets the
  // module's socket time-out to the camera's "Timeout" times 1000.
  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                  const void* reserved, const KestraLib::CNetworkConfig& network,
                  const KestraLib::CMotionConfig& motion, const KestraLib::CImageConfig& image,
                  const KestraLib::CAudioConfig& audio) override;
  bool Check() override;

 private:
  KestraLib::CNetworkConfig m_networkConfig;
  KestraLib::CAudioConfig m_audioConfig;
  KestraLib::ParameterMap m_parameters;
};

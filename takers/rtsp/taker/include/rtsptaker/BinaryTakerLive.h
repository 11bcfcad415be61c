// CBinaryTakerLive: the live-taker object of the first-generation RTSP/RTP plug-ins. Each start
// returns a CRtspMotionAudioThread; the still image and the check are not supported. Built once
// per camera line (KESTRA_RTSP_VARIANT: 0 plain, 1 Sx, 2 Elmo, 3 Panasonic BB, 4 Teli, 5 TOA). The
// TOA line's starts make the acquisition of the TOA stream (built in audio/toa).
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "rtsp/RtspMotionAudioThread.h"

class CBinaryTakerLive final : public KestraLib::IBinaryTakerLive {
 public:
  CBinaryTakerLive() = default;
  ~CBinaryTakerLive() override = default;

  void StartMotionAudioThread(std::unique_ptr<KestraLib::IMotionAudioThread>& thread,
                              KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                              KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled) override;
  void StartMotionThread(std::unique_ptr<KestraLib::IThread>& thread,
                         KestraLib::IMotionThreadCallback* callback) override;
  void StartAudioThread(std::unique_ptr<KestraLib::IThread>& thread, KestraLib::IAudioThreadCallback* callback) override;
  std::unique_ptr<KestraLib::IBinaryBlock> TakeImage() override;

  using KestraLib::IBinaryTakerLive::Initialize;
  // Copies the parameter map and the network configuration, sets the module's socket time-out
  // ("Timeout" x 1000) and RTP buffer size ("BufSize"), then copies the motion and audio
  // configurations.
  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                  const void* reserved, const KestraLib::CNetworkConfig& network,
                  const KestraLib::CMotionConfig& motion, const KestraLib::CImageConfig& image,
                  const KestraLib::CAudioConfig& audio) override;
  bool Check() override;

  // The rules of this build's camera line.
  static CRtspTakerRules Rules();

 private:
  std::unique_ptr<KestraLib::IMotionAudioThread> Start(KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                                                KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled,
                                                int line);

  KestraLib::ParameterMap m_parameters;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
  KestraLib::CAudioConfig m_audio;
};

// The live-taker object of the TOA RTP plug-in: each motion (and audio) start makes an
// acquisition that attaches to the camera's shared stream; "Mpeg4" is the only motion format.
// StartAcquisition is the same start for other taker objects built on this stream.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "toa/RtspMotionAudioThread.h"

#include <memory>

namespace toa {

// A new acquisition of the camera, attached to its stream and started.
std::unique_ptr<CRtspMotionAudioThread> StartAcquisition(const KestraLib::ParameterMap& parameters,
                                                         const KestraLib::CNetworkConfig& network,
                                                         const KestraLib::CMotionConfig& motion,
                                                         const KestraLib::CAudioConfig& audio,
                                                         KestraLib::IMotionThreadCallback* motionCallback, bool motionOn,
                                                         KestraLib::IAudioThreadCallback* audioCallback, bool audioOn);

class CBinaryTakerLive final : public KestraLib::IBinaryTakerLive {
 public:
  CBinaryTakerLive() = default;
  ~CBinaryTakerLive() override = default;

  void StartMotionAudioThread(std::unique_ptr<KestraLib::IMotionAudioThread>& thread,
                              KestraLib::IMotionThreadCallback* motionCallback, bool motionOn,
                              KestraLib::IAudioThreadCallback* audioCallback, bool audioOn) override;
  void StartMotionThread(std::unique_ptr<KestraLib::IThread>& thread,
                         KestraLib::IMotionThreadCallback* callback) override;
  void StartAudioThread(std::unique_ptr<KestraLib::IThread>& thread, KestraLib::IAudioThreadCallback* callback) override;
  std::unique_ptr<KestraLib::IBinaryBlock> TakeImage() override;

  using KestraLib::IBinaryTakerLive::Initialize;
  // Copies the map and the configurations; sets the module's socket time-out ("Timeout" x 1000)
  // and receive size ("BufSize").
  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                  const void* reserved, const KestraLib::CNetworkConfig& network,
                  const KestraLib::CMotionConfig& motion, const KestraLib::CImageConfig& image,
                  const KestraLib::CAudioConfig& audio) override;
  bool Check() override;

 private:
  KestraLib::ParameterMap m_parameters;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
  KestraLib::CImageConfig m_image;
  KestraLib::CAudioConfig m_audio;
};

}  // namespace toa

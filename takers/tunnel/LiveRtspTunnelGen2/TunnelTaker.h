// The taker object and the running acquisition of LiveRtspTunnelGen2: one session per medium by
// default, or one combined session with "SplitAudioVideo" "False".
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "tunnel/RtspOverHttpThread.h"

#include <memory>

namespace rtsptunnelgen2 {

class CRtspMotionAudioThread final : public KestraLib::IMotionAudioThread {
 public:
  using OptionMap = tunnel::CRtspOverHttpThread::OptionMap;

  CRtspMotionAudioThread(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                         KestraLib::IMotionThreadCallback* motionCallback, const KestraLib::CAudioConfig& audio,
                         KestraLib::IAudioThreadCallback* audioCallback, bool motionEnabled, bool audioEnabled);
  // Stops and joins every session before freeing it.
  ~CRtspMotionAudioThread() override;

  void SetKeyValues(const OptionMap& options);
  // Starts the sessions; the video session's setup phase is waited for before the audio one
  // starts. A video setup that ended by an unexpected failure throws CException_NetworkError.
  void Start();

  void RequestStop() override;
  bool IsRequiredStop() const override { return false; }
  void BlockWhileRunning(KestraLib::DWORD milliseconds) override;
  bool IsRunning() const override;
  void RequestMotionEnable(bool enable) override;
  void RequestAudioEnable(bool enable) override;

  bool IsSplit() const { return m_bSplit; }
  tunnel::CRtspOverHttpThread* Combined() const { return m_pCombined.get(); }
  tunnel::CRtspOverHttpThread* Video() const { return m_pVideo.get(); }
  tunnel::CRtspOverHttpThread* Audio() const { return m_pAudio.get(); }

 private:
  std::unique_ptr<tunnel::CRtspOverHttpThread> MakeSession(bool video, bool audio, int mediaMode) const;
  void Replace(std::unique_ptr<tunnel::CRtspOverHttpThread>& slot, bool video);

  std::unique_ptr<tunnel::CRtspOverHttpThread> m_pCombined, m_pVideo, m_pAudio;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
  KestraLib::IMotionThreadCallback* m_pMotionCallback;
  KestraLib::CAudioConfig m_audio;
  KestraLib::IAudioThreadCallback* m_pAudioCallback;
  bool m_bSplit = true;
  bool m_bMotionEnabled;
  bool m_bAudioEnabled;
  OptionMap m_options;
  // The first sender report of the acquisition, which puts both media on one time line.
  CFirstSenderReport m_firstReport;
};

class CBinaryTakerLive final : public KestraLib::IBinaryTakerLive {
 public:
  void StartMotionAudioThread(std::unique_ptr<KestraLib::IMotionAudioThread>& thread,
                              KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                              KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled) override;
  void StartMotionThread(std::unique_ptr<KestraLib::IThread>& thread,
                         KestraLib::IMotionThreadCallback* callback) override;
  void StartAudioThread(std::unique_ptr<KestraLib::IThread>& thread, KestraLib::IAudioThreadCallback* callback) override;
  std::unique_ptr<KestraLib::IBinaryBlock> TakeImage() override;

  using KestraLib::IBinaryTakerLive::Initialize;
  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                  const void* reserved, const KestraLib::CNetworkConfig& network,
                  const KestraLib::CMotionConfig& motion, const KestraLib::CImageConfig& image,
                  const KestraLib::CAudioConfig& audio) override;
  bool Check() override;

 private:
  std::unique_ptr<CRtspMotionAudioThread> Start(KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                                                KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled,
                                                int line);

  KestraLib::ParameterMap m_parameters;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
  KestraLib::CImageConfig m_image;
  KestraLib::CAudioConfig m_audio;
};

}  // namespace rtsptunnelgen2

// CRozuziMotionAudioThread: the running acquisition the P2P taker hands to the host; one
// streaming thread for both media, or one per medium.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "platform/sync.h"

#include <memory>

class CRozuziStreamingThread;

class CRozuziMotionAudioThread final : public KestraLib::IMotionAudioThread {
 public:
  CRozuziMotionAudioThread(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                           const KestraLib::CAudioConfig& audio, KestraLib::IMotionThreadCallback* motionCallback,
                           bool motionWanted, KestraLib::IAudioThreadCallback* audioCallback, bool audioWanted);
  ~CRozuziMotionAudioThread() override;

  void RequestStop() override;
  bool IsRequiredStop() const override { return false; }
  void BlockWhileRunning(platform::DWORD milliseconds) override;
  bool IsRunning() const override;
  void RequestMotionEnable(bool enable) override;
  void RequestAudioEnable(bool enable) override;

  void SetKeyValues(const KestraLib::ParameterMap& options);
  void Start();

 private:
  std::unique_ptr<CRozuziStreamingThread> MakeThread(bool video);
  // Waits until the video thread's first frames reached the host, it ended, or the
  // network configuration's Timeout passed.
  void WaitForVideoWork();

  std::unique_ptr<CRozuziStreamingThread> single, video, audio;
  KestraLib::CNetworkConfig network;
  KestraLib::CMotionConfig motion;
  KestraLib::IMotionThreadCallback* motionCallback;
  KestraLib::CAudioConfig audioConfig;
  KestraLib::IAudioThreadCallback* audioCallback;
  bool stopRequested = false;
  bool started = false;
  bool split = true;
  bool motionWanted, audioWanted;
  KestraLib::ParameterMap options;
};

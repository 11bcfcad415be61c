// LiveRtspTunnelTeli2: the taker of the Teli unit streams. Each medium has its own connection and
// stream thread: one plain HTTP request that the camera answers with units (net/TeliFrameUnit.h),
// H.264 access units on the video connection and audio blocks on the audio connection. The video
// thread first asks the camera for the picture size ("obj_getwidth").
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Thread.h"
#include "net/TeliJpegSocket.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace teli2 {

using OptionMap = std::map<std::wstring, std::wstring>;

// The unit types whose payload is delivered: 1 H.264 video, 2 and 3 further kinds, 5 audio.
std::uint32_t StoredUnitTypes();

// The camera clock mapped onto the PC clock: the first unit anchors both; a drift of more than
// 30 s between the two clocks is refused, and the reference moves on every 3 hours.
class CCameraClock {
 public:
  // x: camera seconds; tick: the tick count in ms; pcNow: UTC seconds since 1970 with
  // milliseconds. The unit's time in seconds since 1970; false in *drifted past 30 s.
  double Map(double x, std::uint32_t tick, double pcNow, bool* drifted);

 private:
  bool m_bAnchored = false;
  double m_dCameraBase = 0.0, m_dPcBase = 0.0, m_dReferenceCamera = 0.0;
  std::uint32_t m_nReferenceTick = 0;
};

// The width and height in an answer text: the value begins after the first start key and ends at
// the next end key (or the text's end); the width is the number at its start, the height the
// number after the split key. False unless the start key is found and both are at least 1.
bool ParseResolution(const std::string& text, const std::string& start, const std::string& split,
                     const std::string& end, int* width, int* height);

class CRtpMotionAudioThread;

class CRtpOverHttpThread final : public KestraLib::CWorkerThread {
 public:
  class CRtpOverHttpSocket final : public CTeliJpegSocket {
   public:
    // The receive thread ends before this part is gone.
    ~CRtpOverHttpSocket() override { Close(); }
    // Create, SO_RCVBUF of bufferSize, the marks cleared.
    bool CreateWithBuffer(int bufferSize, int type, int protocol, int localPort);
    std::atomic<int> m_bAudio{0};
    CCameraClock m_clock;
  };

  CRtpOverHttpThread(CRtpMotionAudioThread* owner, const KestraLib::CNetworkConfig& network,
                     const KestraLib::CMotionConfig& motion, KestraLib::IMotionThreadCallback* motionCallback,
                     const KestraLib::CAudioConfig& audio, KestraLib::IAudioThreadCallback* audioCallback,
                     bool restart);
  ~CRtpOverHttpThread() override;

  void SetKeyValues(const OptionMap& options);
  // Also ends a unit read in progress.
  void RequestStop() override;

  // The stream request of this thread's medium.
  std::string BuildStreamRequest() const;

  std::atomic<int> m_bEnded{1};
  std::atomic<int> m_bStarted{0};
  std::atomic<int> m_bFailed{0};
  std::atomic<int> m_bDisabled{0};

 protected:
  void ThreadMain() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

class CRtpMotionAudioThread final : public KestraLib::IMotionAudioThread {
 public:
  CRtpMotionAudioThread(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                        KestraLib::IMotionThreadCallback* motionCallback, const KestraLib::CAudioConfig& audio,
                        KestraLib::IAudioThreadCallback* audioCallback, bool motionEnabled, bool audioEnabled);
  ~CRtpMotionAudioThread() override;

  void SetKeyValues(const OptionMap& options);
  // Starts the video thread and waits for its start, then the audio thread. A video thread that
  // failed throws CException_NetworkError.
  void Start();

  void RequestStop() override;
  bool IsRequiredStop() const override { return false; }
  void BlockWhileRunning(KestraLib::DWORD milliseconds) override;
  bool IsRunning() const override;
  void RequestMotionEnable(bool enable) override;
  void RequestAudioEnable(bool enable) override;

  // The error of the first stream thread that ended with one; false when none is held.
  bool TakeSharedError(int* type, int* code) const;
  // Stores the pair unless one is held.
  void OfferSharedError(int type, int code);
  void ClearSharedError() { m_sharedError = 0; }

  CRtpOverHttpThread* Video() const { return m_pVideo.get(); }
  CRtpOverHttpThread* Audio() const { return m_pAudio.get(); }

 private:
  std::unique_ptr<CRtpOverHttpThread> Make(bool video, bool restart);
  void Replace(std::unique_ptr<CRtpOverHttpThread>& slot, bool video);

  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
  KestraLib::IMotionThreadCallback* m_pMotionCallback;
  KestraLib::CAudioConfig m_audio;
  KestraLib::IAudioThreadCallback* m_pAudioCallback;
  bool m_bMotionEnabled, m_bAudioEnabled;
  OptionMap m_options;
  // Type in the high word, code in the low word; 0 when none.
  std::atomic<std::uint64_t> m_sharedError{0};
  std::unique_ptr<CRtpOverHttpThread> m_pVideo, m_pAudio;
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
  std::unique_ptr<CRtpMotionAudioThread> Start(KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                                               KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled,
                                               bool checkFormat, int line);

  KestraLib::ParameterMap m_parameters;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
  KestraLib::CAudioConfig m_audio;
};

}  // namespace teli2

// One acquisition of a TOA camera's motion and audio: a light listener of the camera's shared
// stream (CRtspMulticastThread). The first acquisition of a camera makes, registers and starts
// the stream; later ones attach to the running stream. The stream thread hands frames, picture
// sizes, states and the end to each listener through the forwarding operations.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "toa/RtspMulticastThread.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace KestraLib {
class CTimeStamp;
}

namespace toa {

// "dddd-dddd-dddd", twelve digits drawn from the generator.
std::string MakeToaCallId(std::mt19937& generator);

class CRtspMotionAudioThread final : public KestraLib::IMotionAudioThread {
 public:
  using ParameterMap = CRtspMulticastThread::ParameterMap;

  CRtspMotionAudioThread(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                         const KestraLib::CAudioConfig& audio, KestraLib::IMotionThreadCallback* motionCallback,
                         KestraLib::IAudioThreadCallback* audioCallback, bool motionOn, bool audioOn);
  // Leaves the stream; the last listener unregisters it and stops it, waiting a bounded time.
  ~CRtspMotionAudioThread() override;

  void RequestStop() override;
  bool IsRequiredStop() const override { return false; }
  // -1 waits until the end; otherwise at most the time given (500 ms polls).
  void BlockWhileRunning(KestraLib::DWORD milliseconds) override;
  bool IsRunning() const override;
  void RequestMotionEnable(bool on) override;
  void RequestAudioEnable(bool on) override;
  void Stop() {}

  // Under the registry lock: attaches to the camera's running stream, else makes one.
  void AttachStream(const ParameterMap& parameters);
  // The owner starts the stream; an attaching listener waits for the stream to have opened
  // (while its thread runs) and reports its states and the known picture size at once.
  void Start();
  // Reports the end once, with the stream's error.
  void NotifyEnd();

  // Forwarding operations of the stream thread (it holds its listener lock).
  void DeliverMotionFrame(std::unique_ptr<KestraLib::CBinary> frame);
  void DeliverMotionConfig(const KestraLib::CMotionConfig& config);
  void DeliverAudioFrame(std::unique_ptr<KestraLib::CBinary> frame);
  // OnAfterThreadStart, OnEnterEnable, OnEnterConnect of the medium's callback.
  void ReportStartStates(bool motion, const KestraLib::CTimeStamp& time);
  void ReportWork(bool motion, const KestraLib::CTimeStamp& time);

  bool HasEnded() const { return m_ended != 0; }
  // The host's wish for audio on this listener.
  bool WantsAudio() const { return m_audioEnabled != 0 && m_ended == 0; }

  // The Rev text, source and lines of the errors an acquisition reports.
  static constexpr const char* kRevision = "$Rev: 227 $";
  static constexpr const char* kSource = "RtspMotionAudioThread";
  static constexpr int kErrorLine = 236, kOverloadLine = 240;

 private:
  void NotifyEndLocked();
  // OnEnterWork of the medium's callback, unless told since the medium was last switched: the
  // stream's opening and a switch-on racing it would both tell it.
  void TellWorkLocked(bool motion, const KestraLib::CTimeStamp& time);

  std::atomic<int> m_ended{0};
  int m_owner = 0;
  int m_audioStartReported = 0;
  std::shared_ptr<CRtspMulticastThread> m_stream;
  KestraLib::CNetworkConfig m_networkConfig;
  KestraLib::CMotionConfig m_motionConfig;
  KestraLib::CAudioConfig m_audioConfig;
  KestraLib::IMotionThreadCallback* m_motionCallback;
  KestraLib::IAudioThreadCallback* m_audioCallback;
  std::string m_callId;
  std::atomic<int> m_started{0};
  int m_motionConfigDelivered = 0;
  bool m_workTold[2] = {false, false};  // motion, audio; under m_lock
  std::atomic<int> m_motionEnabled, m_audioEnabled;
  ParameterMap m_parameters;
  mutable std::recursive_mutex m_lock;  // every call into this listener's callbacks
};

}  // namespace toa

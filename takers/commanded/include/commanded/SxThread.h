// The stream thread of the Sx commanded taker: one medium per thread, opened by HTTP queries
// and start commands (CSxCommands), received through one Sx session, ended by an RTCP BYE (no
// stop or keep-alive command is sent).
#pragma once

#include "commanded/CommandRequest.h"
#include "commanded/SxCommands.h"
#include "commanded/SxSession.h"

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Thread.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace panasonicsx {

class CRtspMulticastThread : public KestraLib::CWorkerThread {
 public:
  using ParameterMap = std::map<std::wstring, std::wstring>;

  CRtspMulticastThread(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                       KestraLib::IMotionThreadCallback* motionCallback, const KestraLib::CAudioConfig& audio,
                       KestraLib::IAudioThreadCallback* audioCallback);
  ~CRtspMulticastThread() override;

  // Copies the map (unless it is the thread's own), keeps the media mode and reads the command set.
  void ReadCommandSet(const ParameterMap& parameters, int mediaMode);
  // The queries, the sessions and the start commands; true when a medium was set up.
  bool OpenStream();
  // BYE on each session, the sessions deleted.
  void CloseSessions();

  void RequestStop() override;

  const std::string& Uid() const { return m_strUid; }
  const std::string& CodeIndex() const { return m_strCodeIndex; }
  unsigned AudioClockRate() const { return m_nAudioClockRate; }
  // "AudioSamplingFreq" with base detection; 8000 when absent, empty or not positive.
  static unsigned ParseSamplingFrequency(const std::string& text);

  // Written by the owner.
  std::atomic<bool> m_bMotionEnabled{false};
  std::atomic<bool> m_bAudioEnabled{false};
  std::atomic<bool> m_bDisable{false};
  std::atomic<bool> m_bRestart{false};
  CFirstSenderReport* m_pFirstReport = nullptr;  // the acquisition's; the thread's own when null

  int m_nErrorType = 0;
  int m_nErrorCode = 0;

 protected:
  void ThreadMain() override;

 private:
  void RunStream();
  void ReportEnd(const std::exception* error);
  void DeliverAudio(bool& overload);
  void DeliverVideo(bool& overload);
  // wallTime 0: stamped with the current time.
  void Deliver(bool video, const std::uint8_t* bytes, std::size_t count, double wallTime);
  void Record(const commanded::CommandError& error);

  int m_nMediaMode = 0;
  ParameterMap m_parameters;
  KestraLib::CNetworkConfig m_networkConfig;
  KestraLib::CMotionConfig m_motionConfig;
  KestraLib::IMotionThreadCallback* m_pMotionCallback;
  KestraLib::CAudioConfig m_audioConfig;
  KestraLib::IAudioThreadCallback* m_pAudioCallback;
  std::string m_strVideoFormat = "Mpeg4";
  std::string m_strUid, m_strCodeIndex;
  std::unique_ptr<CSxCommands> m_pCommands;
  bool m_bClearSpool = false;
  unsigned m_nAudioClockRate = 8000;
  int m_nDataTimeout = 60;
  std::uint64_t m_nLastData = 0;
  std::string m_strSprop;              // the stream's parameter sets, once seen
  bool m_bDecodeParamsSent = false;
  bool m_bEnd = false;                 // a frame rule ended the stream
  std::vector<std::uint8_t> m_buffer;  // the collection buffer of the video frames
  commanded::CCommandStop m_commandStop;
  CFirstSenderReport m_ownFirstReport;

  std::mutex m_sessionLock;  // the session pointers against RequestStop
  std::unique_ptr<CRtspSession> m_pVideoSession;
  std::unique_ptr<CRtspSession> m_pAudioSession;
};

}  // namespace panasonicsx

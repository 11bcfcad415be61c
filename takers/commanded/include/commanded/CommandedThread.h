// The stream thread of the HTTP-commanded takers (the H.264 build and the older build): the
// camera is asked for its uid, width and ports, told to start sending RTP to a local port (or
// to its multicast group), kept sending by keep-alive commands, and told to stop at the end.
#pragma once

#include "commanded/CommandRequest.h"
#include "commanded/CommandedSession.h"
#include "commanded/PanasonicCommands.h"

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

class CFirstSenderReport;

namespace panasonic {

using RequestBuilder = commanded::RequestBuilder;

class CRtspMulticastThread : public KestraLib::CWorkerThread {
 public:
  using ParameterMap = std::map<std::wstring, std::wstring>;

  CRtspMulticastThread(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                       KestraLib::IMotionThreadCallback* motionCallback, const KestraLib::CAudioConfig& audio,
                       KestraLib::IAudioThreadCallback* audioCallback, Build build = Build::H264);
  ~CRtspMulticastThread() override;

  // The command set of the parameter map (the quality suffix from the motion configuration)
  // and the media mask (1 video, 2 audio, 3 both).
  void ReadCommandSet(const ParameterMap& parameters, int mediaMode);

  // One command on a connection of its own: the reply body (read flag set) or empty; a failure
  // is recorded.
  std::string SendCommand(const RequestBuilder& build, bool read);
  std::string SendCommand(const std::string& request, bool read);
  // Opens the stream; false when the start ended before a session was made (the error record
  // says why, unless a stop cut it short). The keep-alive period is in seconds.
  bool RunCommandSequence(int& keepAlivePeriod);
  // Stop requests for each session, the sessions deleted; an earlier error is kept.
  void CloseStream();

  void RequestStop() override;

  const CCommands& Commands() const { return *m_pCommands; }
  const std::string& Uid() const { return m_strUid; }

  // Written by the owner.
  std::atomic<bool> m_bMotionEnabled{false};
  std::atomic<bool> m_bAudioEnabled{false};
  std::atomic<bool> m_bDisable{false};
  std::atomic<bool> m_bRestart{false};
  CFirstSenderReport* m_pFirstReport = nullptr;  // unused: no RTCP on these sessions

  int m_nErrorType = 0;
  int m_nErrorCode = 0;

 protected:
  void ThreadMain() override;

 private:
  void RunStream();
  void ReportEnd(const std::exception* error);
  bool OpenMedium(Medium medium, int width, int height, const std::string& multicastAddress, int multicastPort);
  void DrainVideo(bool& overload);
  void DrainAudio();
  void Deliver(bool video, const std::uint8_t* bytes, std::size_t count, double wallTime);
  void Record(const commanded::CommandError& error);

  Build m_build;
  int m_nMediaMode = 0;
  ParameterMap m_parameters;
  KestraLib::CNetworkConfig m_networkConfig;
  KestraLib::CMotionConfig m_motionConfig;
  KestraLib::IMotionThreadCallback* m_pMotionCallback;
  KestraLib::CAudioConfig m_audioConfig;
  KestraLib::IAudioThreadCallback* m_pAudioCallback;
  std::unique_ptr<CCommands> m_pCommands;
  std::string m_strUid;
  std::string m_strSprop;
  bool m_bDecodeParamsSent = false;
  int m_nDataTimeout = 60;
  std::string m_strServer;
  int m_nVideoPort = 0, m_nAudioPort = 0;  // the sessions' local ports
  std::uint64_t m_nLastData = 0;
  std::vector<std::uint8_t> m_accessUnit;
  commanded::CCommandStop m_commandStop;

  std::mutex m_sessionLock;  // the session pointers against RequestStop
  std::unique_ptr<CRtspSession> m_pVideoSession;
  std::unique_ptr<CRtspSession> m_pAudioSession;
};

}  // namespace panasonic

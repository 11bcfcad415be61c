// One live stream of one TOA camera: the start command ("/startstream.cgi") that asks the camera
// for motion, audio and talk-back to the ports of its CRtspSession, the fan-out of the frames to
// every taker thread listening to the stream, the watch for missing data, and the stop command.
// A module-wide registry keeps the streams by camera (Server text and Port) so that later taker
// threads and the audio sender of the module find them; it holds them by shared ownership, and
// whoever refers to a stream keeps it alive.
//
// Lock order: registry lock, then the stream's command lock, then its listener lock, then a taker
// thread's own lock. Every call into the listeners holds the command lock first, so that a host
// that switches media or stops from inside a callback takes the locks in the same order; both
// are recursive, as a host may call back into the stream on the thread that calls it.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Thread.h"
#include "toa/RtspSession.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace toa {

class CRtspMotionAudioThread;

// Media flags of a start command.
inline constexpr int kMediaMotion = 1;
inline constexpr int kMediaAudio = 2;
inline constexpr int kMediaTalkback = 4;

// The "type" value of the media flags: 1 "m", 2 "a", 3 "m+a", 5 "m+b", 7 "m+a+b", else "m".
const char* StreamTypeOfFlags(int mediaFlags);

class CRtspMulticastThread final : public KestraLib::CWorkerThread {
 public:
  using ParameterMap = std::map<std::wstring, std::wstring>;

  CRtspMulticastThread(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                       const KestraLib::CAudioConfig& audio);
  ~CRtspMulticastThread() override;

  // Copies the map and the call identifier, sets the media flags and reads the PC's identity.
  void SetStreamParameters(int mediaFlags, const ParameterMap& parameters, const char* callId);
  // Both answer the number of listeners afterwards.
  int AddListener(CRtspMotionAudioThread* listener);
  int RemoveListener(CRtspMotionAudioThread* listener);
  // Stops the stream only when no listener is active any more.
  void RequestStop() override;
  // Stops the stream whatever its listeners (the last one has left and unregistered it).
  void ForceStop();
  // Audio stays on while another listener has its own audio on; a change resends the start.
  bool SetAudioEnable(bool on);
  // Talk-back on or off: resends the start command with or without "b" and reports the states
  // to the audio-out callback.
  bool SetAudioOutEnable(bool on);
  void SetAudioOutCallback(KestraLib::INetworkThreadCallback* callback);
  // Sends a start command of the current media flags and waits for its reply.
  void UpdateStreamMedia();
  // A new picture size: to every listener, then known.
  void PushMotionConfig(const KestraLib::CMotionConfig& config);

  std::string BuildStartStreamQuery(int mediaFlags);
  std::string BuildStopStreamQuery();
  // Sends the request on a new connection to Server and Port; with waitReply, waits for the reply
  // and answers the body of a 200 reply. A failed connection or a 404 sets the error pair.
  std::string SendHttpCommand(const std::string& request, bool waitReply);

  const KestraLib::CNetworkConfig& GetNetworkConfig() const { return m_network; }
  void SetMediaFlags(int flags) { m_mediaFlags = flags; }
  bool IsOpened() const { return m_opened != 0; }
  bool IsStopping() const { return m_stopping != 0; }
  // Once ThreadMain has run to its end.
  bool HasFinished() const { return m_finished != 0; }
  bool IsStreamRunning() const { return m_running != 0; }
  bool IsOverloaded() const { return m_overload != 0; }
  int GetErrorType() const { return m_errorType; }
  int GetErrorCode() const { return m_errorCode; }
  std::string GetErrorText() const;
  // The camera's talk-back port (0 while unknown or without a session).
  int GetTalkbackPort();
  int GetAudioPort() const { return m_aport; }
  // Under the listener lock: the stream's motion configuration and whether one was announced.
  bool GetKnownMotionConfig(KestraLib::CMotionConfig* config);
  std::recursive_mutex& ListenerLock() { return m_listenerLock; }
  std::recursive_mutex& CommandLock() { return m_commandLock; }
  // How often the stream looks for listeners and serves the life check (10 s).
  static constexpr int kCheckIntervalMs = 10000;

 protected:
  void ThreadMain() override;

 private:
  bool OpenStream();
  void CloseStream();
  void SetError(int type, int code);
  // Hands every complete frame of the session to the listeners, motion first.
  void DeliverFrames();

  std::recursive_mutex m_listenerLock;
  std::vector<CRtspMotionAudioThread*> m_listeners;
  std::string m_callId;
  std::atomic<int> m_opened{0};
  std::atomic<int> m_stopping{0};
  std::atomic<int> m_closed{0};  // set, under the command lock, before the stop command
  std::string m_tag, m_ip, m_id;
  std::atomic<int> m_port{0}, m_mport{0}, m_aport{0};
  std::atomic<int> m_running{0};
  std::atomic<int> m_finished{0};
  std::atomic<int> m_motionConfigKnown{0};
  KestraLib::CMotionConfig m_motionConfig;  // under the listener lock once the stream runs
  KestraLib::CAudioConfig m_audioConfig;
  std::atomic<int> m_mediaFlags{0};
  std::atomic<int> m_audioOutOn{0}, m_audioOn{0}, m_motionOn{0};
  ParameterMap m_parameters;
  KestraLib::CNetworkConfig m_network;
  std::atomic<KestraLib::INetworkThreadCallback*> m_audioOutCallback{nullptr};
  std::atomic<int> m_overload{0};
  mutable std::mutex m_errorLock;
  std::atomic<int> m_errorType{0}, m_errorCode{0};
  std::string m_errorText;
  std::atomic<int> m_audioOutStartReported{0};
  int m_timeout;
  // Guards the session's lifetime against the audio sender's reads of its talk-back port.
  std::mutex m_sessionLock;
  // Serialises the media changes and the commands of the host's, the sender's and the stream's
  // threads, and the calls into the listeners (taken before the listener lock).
  std::recursive_mutex m_commandLock;
  std::unique_ptr<CRtspSession> m_session;
  std::uint64_t m_lastMotion = 0, m_lastAudio = 0;  // the stream thread's own
};

// The registry of the module's streams.
std::mutex& RegistryLock();
// The first registered stream of server and port that is not stopping and whose thread has not
// ended; null when none. With lockHeld the caller holds RegistryLock.
std::shared_ptr<CRtspMulticastThread> FindStreamThread(const std::wstring& server, int port, bool lockHeld);
void RegisterStreamThread(const std::shared_ptr<CRtspMulticastThread>& stream, bool lockHeld = false);
void UnregisterStreamThread(const CRtspMulticastThread* stream, bool lockHeld = false);
// Whether the stream is still registered.
bool IsStreamRegistered(const CRtspMulticastThread* stream);

}  // namespace toa

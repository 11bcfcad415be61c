/*
 * Runs one camera stream on its own thread and fans its frames out to the attached listeners.
 * ThreadMain opens the RTP session and sends the HTTP start command, then passes on frames and
 * watches for stops, overflow and missing data, and finally sends the stop command and tells the
 * listeners of the end. Other threads change the media through the same command path, serialized
 * by the command lock, which is taken before the listener lock. A registry guarded by its own lock
 * holds the live streams, so that listeners for the same server and port share one.
 */
#include "toa/RtspMulticastThread.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/TimeStamp.h"
#include "net/HttpGet.h"
#include "net/SocketHelpers.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "rtsp/RtspMulticastThread.h"
#include "toa/RtspMotionAudioThread.h"

#include <algorithm>
#include <cstdio>
#include <thread>

using namespace KestraLib;

namespace toa {

namespace {

constexpr int kSleepMs = 5;

// Every frame handed to the listeners comes from one copy each.
std::unique_ptr<CBinary> CopyOf(const ToaFrame& frame) {
  // The listeners take ownership of what they get, so one block cannot be handed to several of
  // them.
  auto block = CBinaryBlockAlloc::CreateCopyNow(frame.data.data(), static_cast<std::uint32_t>(frame.data.size()));
  const CTimeStamp time = block->GetTimeStamp();
  return CBinary::Create(std::move(block), time);
}

}  // namespace

// Turns the media flags into the type parameter of the start command: 3 becomes m+a and 7 becomes
// m+a+b. A value without its own case, such as 0, is sent as m.
const char* StreamTypeOfFlags(int mediaFlags) {
  switch (mediaFlags) {
    case 1:
      return "m";
    case 2:
      return "a";
    case 3:
      return "m+a";
    case 5:
      return "m+b";
    case 7:
      return "m+a+b";
    default:
      return "m";
  }
}

CRtspMulticastThread::CRtspMulticastThread(const CNetworkConfig& network, const CMotionConfig& motion,
                                           const CAudioConfig& audio)
    : m_motionConfig(motion), m_audioConfig(audio), m_network(network), m_timeout(network.GetTimeout()) {}

CRtspMulticastThread::~CRtspMulticastThread() {
  m_stopping = 1;
  // The thread works on this object's members, so it has to be joined before they are destroyed.
  StopAndJoin();
}

void CRtspMulticastThread::SetStreamParameters(int mediaFlags, const ParameterMap& parameters, const char* callId) {
  // The flags are set before the address lookups. If a lookup throws, the exception ends here and
  // the stream can still start with the right media.
  try {
    m_parameters = parameters;
    m_callId = callId != nullptr ? callId : "";
    m_mediaFlags = mediaFlags;
    m_motionOn = (mediaFlags & kMediaMotion) ? 1 : 0;
    m_audioOn = (mediaFlags & kMediaAudio) ? 1 : 0;
    m_tag = GetLocalMacAddress();
    m_ip = GetLocalHostAddress();
  } catch (...) {
  }
}

int CRtspMulticastThread::AddListener(CRtspMotionAudioThread* listener) {
  std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
  m_listeners.push_back(listener);
  return static_cast<int>(m_listeners.size());
}

// Returns how many listeners are left, and the caller tears the stream down at 0. Fan-outs hold
// the same lock, so once this returns the stream's thread makes no further call into the removed
// listener. A listener that is not in the list changes nothing.
int CRtspMulticastThread::RemoveListener(CRtspMotionAudioThread* listener) {
  std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
  const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
  if (it != m_listeners.end()) m_listeners.erase(it);
  return static_cast<int>(m_listeners.size());
}

// Stops the stream only when all its listeners have ended; one listener that is still active keeps
// it running for itself.
void CRtspMulticastThread::RequestStop() {
  std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
  const bool active = std::any_of(m_listeners.begin(), m_listeners.end(),
                                  [](CRtspMotionAudioThread* listener) { return !listener->HasEnded(); });
  if (active) return;
  m_stopping = 1;
  CWorkerThread::RequestStop();
}

// Stops without asking the listeners. The last listener uses it after it has removed itself and
// unregistered the stream.
void CRtspMulticastThread::ForceStop() {
  m_stopping = 1;
  CWorkerThread::RequestStop();
}

bool CRtspMulticastThread::SetAudioEnable(bool on) {
  std::lock_guard<std::recursive_mutex> serial(m_commandLock);
  if (!on && m_audioOn) {
    std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
    // Switching off is a request from one listener. If another still wants audio, the value turns
    // back to true, equals the current state, and no command is sent.
    on = std::any_of(m_listeners.begin(), m_listeners.end(),
                     [](CRtspMotionAudioThread* listener) { return listener->WantsAudio(); });
  }
  if ((on ? 1 : 0) != m_audioOn.load()) {
    m_audioOn = on ? 1 : 0;
    if (on)
      m_mediaFlags.fetch_or(kMediaAudio);
    else
      m_mediaFlags.fetch_and(~kMediaAudio);
    // The flags have to be updated first, because the new start command is built from them.
    UpdateStreamMedia();
  }
  return true;
}

void CRtspMulticastThread::SetAudioOutCallback(INetworkThreadCallback* callback) { m_audioOutCallback = callback; }

bool CRtspMulticastThread::SetAudioOutEnable(bool on) {
  std::lock_guard<std::recursive_mutex> serial(m_commandLock);
  if ((on ? 1 : 0) == m_audioOutOn.load()) return true;
  const CTimeStamp now;
  // Read once, so the whole sequence of states goes to the same callback even if another thread
  // replaces it meanwhile.
  INetworkThreadCallback* callback = m_audioOutCallback.load();
  if (callback != nullptr && on) {
    // The exchange lets the thread start through once; switching off resets the mark, so the next
    // switch on reports it again.
    if (m_audioOutStartReported.exchange(1) == 0) callback->OnAfterThreadStart(now);
    callback->OnEnterEnable(now);
    callback->OnEnterConnect(now);
  }
  if (!on) m_audioOutStartReported = 0;
  m_audioOutOn = on ? 1 : 0;
  if (on)
    m_mediaFlags.fetch_or(kMediaTalkback);
  else
    m_mediaFlags.fetch_and(~kMediaTalkback);
  UpdateStreamMedia();
  if (callback != nullptr && on) callback->OnEnterWork(now);
  return true;
}

void CRtspMulticastThread::UpdateStreamMedia() {
  std::lock_guard<std::recursive_mutex> serial(m_commandLock);
  // Before the stream has its ports the first start command carries the flags; once the stop
  // command is due, no start may follow it.
  if (!m_opened || m_port == 0 || m_closed) return;
  // A change of media is another start command with the same call id and a new type. Adding audio
  // to flags of 1, for example, changes the type from m to m+a.
  SendHttpCommand(BuildStartStreamQuery(m_mediaFlags), true);
}

void CRtspMulticastThread::PushMotionConfig(const CMotionConfig& config) {
  std::lock_guard<std::recursive_mutex> serial(m_commandLock);
  std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
  m_motionConfig = config;
  for (CRtspMotionAudioThread* listener : m_listeners) listener->DeliverMotionConfig(config);
  // Set under the same listener lock as the fan-out. A listener in the middle of Start therefore
  // either receives the configuration above or finds it through GetKnownMotionConfig.
  m_motionConfigKnown.exchange(1);
}

bool CRtspMulticastThread::GetKnownMotionConfig(CMotionConfig* config) {
  // The caller holds the listener lock.
  if (m_motionConfigKnown == 0) return false;
  *config = m_motionConfig;
  return true;
}

std::string CRtspMulticastThread::GetErrorText() const {
  std::lock_guard<std::mutex> hold(m_errorLock);
  return m_errorText;
}

void CRtspMulticastThread::SetError(int type, int code) {
  m_errorType = type;
  m_errorCode = code;
}

int CRtspMulticastThread::GetTalkbackPort() {
  // The stream's thread installs and releases the session under this lock, so the pointer cannot
  // vanish during the call. Without a session the port is 0.
  std::lock_guard<std::mutex> hold(m_sessionLock);
  return m_session ? m_session->GetTalkbackPort() : 0;
}

std::string CRtspMulticastThread::BuildStartStreamQuery(int mediaFlags) {
  std::lock_guard<std::recursive_mutex> serial(m_commandLock);
  // Kept in a member because the stop command sends the same id again.
  m_id = Base64EncodeString(SocketWideToNarrow(m_network.GetUser()) + ":" + SocketWideToNarrow(m_network.GetPassword()));
  std::string resolution;
  {
    std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
    if (m_motionConfig.HasResolution() && m_motionConfig.GetResolutionWidth() > 0) {
      // Height is tested first: 720 x 480 gives full, 720 x 240 gives half and 352 x 240 gives
      // mid. Without a configured size the parameter is left out of the query.
      if (m_motionConfig.GetResolutionHeight() >= 480)
        resolution = "full";
      else if (m_motionConfig.GetResolutionWidth() >= 720)
        resolution = "half";
      else
        resolution = "mid";
    }
  }
  // Base64 text can contain plus, slash and equals signs, which have their own meaning in a query,
  // so it is escaped.
  const std::string id = SocketWideToNarrow(UrlEscape(platform::Utf8ToWide(m_id)));
  std::string query = "callid=" + m_callId + "&tag=" + m_tag + "&ip=" + m_ip + "&port=" + std::to_string(m_port) +
                      "&session=manual&type=" + StreamTypeOfFlags(mediaFlags) + "&mport=" + std::to_string(m_mport) +
                      "&aport=" + std::to_string(m_aport) + "&lifecheck=on&id=" + id;
  if (!resolution.empty()) query += "&mresolution=" + resolution;
  return "GET /startstream.cgi?" + query +
         " HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\nHost: " +
         SocketWideToNarrow(m_network.GetServer()) + "\r\n\r\n";
}

// Names the stream by the call id, tag and id of the start command, so a start query must have
// been built before.
std::string CRtspMulticastThread::BuildStopStreamQuery() {
  std::lock_guard<std::recursive_mutex> serial(m_commandLock);
  const std::string id = SocketWideToNarrow(UrlEscape(platform::Utf8ToWide(m_id)));
  return "GET /stopstream.cgi?callid=" + m_callId + "&tag=" + m_tag + "&id=" + id +
         " HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\nHost: " +
         SocketWideToNarrow(m_network.GetServer()) + "\r\n\r\n";
}

// Returns the body of a 200 answer and an empty string otherwise. A transport error or a 404 is
// recorded as the stream's error, which OpenStream checks after its start command. The command
// lock keeps commands from different threads from overlapping.
std::string CRtspMulticastThread::SendHttpCommand(const std::string& request, bool waitReply) {
  if (request.empty()) return {};
  std::lock_guard<std::recursive_mutex> serial(m_commandLock);
  const CHttpGetAnswer answer = SendHttpRequest(m_network, request, waitReply);
  if (answer.errorType != 0) {
    SetError(answer.errorType, answer.errorCode);
    return {};
  }
  if (!waitReply) return {};
  if (answer.status == 404) SetError(2, 404);
  return answer.status == 200 ? answer.body : std::string();
}

// Reports the start states, binds the local ports, asks the camera to send to them and then
// reports work. Returns true only with a session in place; after a failure the error is recorded
// and no session remains.
bool CRtspMulticastThread::OpenStream() {
  const CTimeStamp start;
  {
    std::lock_guard<std::recursive_mutex> serial(m_commandLock);
    std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
    for (CRtspMotionAudioThread* listener : m_listeners) {
      // Listeners that have not started ignore this and report their own states in Start.
      if (m_motionOn) listener->ReportStartStates(true, start);
      if (m_audioOn) listener->ReportStartStates(false, start);
    }
  }
  // The configured size (none: 0 x 0), announced when it changes the configuration.
  m_errorCode = 0;
  try {
    CMotionConfig copy;
    {
      // Released before PushMotionConfig, which takes the command lock first; holding the listener
      // lock across that call would reverse the lock order.
      std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
      const bool sized = m_motionConfig.HasResolution();
      copy = CMotionConfig(m_motionConfig, sized ? m_motionConfig.GetResolutionWidth() : 0,
                           sized ? m_motionConfig.GetResolutionHeight() : 0);
    }
    if (copy != m_motionConfig) PushMotionConfig(copy);
  } catch (...) {
  }

  auto session = std::make_unique<CRtspSession>();
  const std::string server = SocketWideToNarrow(m_network.GetServer());
  if (!session->Open(server.c_str(), m_network.GetUDPStartPort(), m_network.GetUDPEndPort())) {
    // Ports that cannot be bound end the stream with the bind's error, never as a clean end.
    SetError(1, session->GetBindError() != 0 ? session->GetBindError() : -1);
    session.reset();
  } else {
    // The start query carries these ports, so the session has to be bound before the command is
    // built.
    m_port = session->GetLifeCheckPort();
    m_mport = session->GetMotionPort();
    m_aport = session->GetAudioPort();
    session->SetKeepBufferLimit(m_network.GetRtpKeepBufSize());
    session->SetOwner(this);
    {
      std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
      session->SetMotionConfig(m_motionConfig);
    }
    in_addr camera{};
    if (platform::ResolveIPv4(server, &camera)) session->SetCameraAddress(camera.s_addr);
    {
      std::lock_guard<std::mutex> hold(m_sessionLock);
      m_session = std::move(session);
    }
    {
      // Talk-back and audio changes may send start commands from now on.
      std::lock_guard<std::recursive_mutex> serial(m_commandLock);
      // Set while the command lock is held. A media change on another thread waits until the first
      // start command is through and then sends its own.
      m_opened = 1;
      SendHttpCommand(BuildStartStreamQuery(m_mediaFlags), true);
    }
    // The camera did not accept the start, so the session goes away and ThreadMain skips both the
    // receive loop and the stop command.
    if (m_errorCode != 0) {
      std::lock_guard<std::mutex> hold(m_sessionLock);
      m_session.reset();
    } else {
      const CTimeStamp now;
      if (m_mediaFlags & kMediaMotion) {
        m_motionOn = 1;
        std::lock_guard<std::recursive_mutex> serial(m_commandLock);
        std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
        for (CRtspMotionAudioThread* listener : m_listeners) listener->ReportWork(true, now);
      }
      if (m_mediaFlags & kMediaAudio) {
        m_audioOn = 1;
        std::lock_guard<std::recursive_mutex> serial(m_commandLock);
        std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
        for (CRtspMotionAudioThread* listener : m_listeners) listener->ReportWork(false, now);
      }
    }
  }
  // Also set after a failure, because listeners that join wait in Start for this mark.
  m_opened = 1;
  return m_session != nullptr;
}

void CRtspMulticastThread::DeliverFrames() {
  // Motion first, then audio; each until the session has no complete frame left.
  for (int medium : {CRtspSession::kMotion, CRtspSession::kAudio}) {
    for (;;) {
      // Checked before every frame, so a stop does not have to wait until a long queue is empty.
      if (IsRequiredStop()) return;
      // m_session is used here without the session lock, because only this thread replaces or
      // releases it.
      if (m_session->IsOverflowed()) {
        m_overload = 1;
        return;
      }
      std::unique_ptr<ToaFrame> frame = m_session->GetFrame(medium);
      if (!frame) break;
      if (m_session->IsOverflowed()) {
        m_overload = 1;
        return;
      }
      const bool motion = medium == CRtspSession::kMotion;
      (motion ? m_lastMotion : m_lastAudio) = platform::GetTickCount64();
      const bool wanted = motion ? (frame->payloadType == 96 && m_motionOn)
                                 : ((frame->payloadType == 97 || frame->payloadType == 98) && m_audioOn);
      if (!wanted) continue;
      // Taken anew for each frame, which gives commands and listener changes from other threads a
      // chance between two frames.
      std::lock_guard<std::recursive_mutex> serial(m_commandLock);
      std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
      for (CRtspMotionAudioThread* listener : m_listeners) {
        if (motion)
          listener->DeliverMotionFrame(CopyOf(*frame));
        else
          listener->DeliverAudioFrame(CopyOf(*frame));
      }
    }
  }
}

// Body of the stream's thread. Whatever goes wrong, it ends by marking the stream finished, so
// that waiting listeners are released.
void CRtspMulticastThread::ThreadMain() {
  m_running = 1;
  bool opened = false;
  try {
    opened = OpenStream();
  } catch (...) {
    // An opening that throws must still release the listeners that wait for this mark.
    m_opened = 1;
  }
  m_overload = 0;
  if (opened) {
    std::uint64_t lastCheck = platform::GetTickCount64();
    m_lastMotion = m_lastAudio = lastCheck;
    for (;;) {
      try {
        if (IsRequiredStop() || m_overload) break;
        const std::uint64_t now = platform::GetTickCount64();
        if (now - lastCheck > static_cast<std::uint64_t>(kCheckIntervalMs)) {
          {
            std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
            // A stream without listeners ends itself here, at the latest one check interval after
            // the last one has gone.
            if (m_listeners.empty()) break;
          }
          m_session->DrainLifeCheck();
          lastCheck = now;
        }
        // The queued frames first: a long pass (a listener's callback) is no missing data, and
        // a medium with a complete frame still waiting has not timed out.
        DeliverFrames();
        if (IsRequiredStop() || m_overload) break;
        // Read again after the delivery. DeliverFrames may have set the last arrival later than
        // the time taken above, and the unsigned difference would then wrap to a huge value and
        // look like a time-out.
        const std::uint64_t checked = platform::GetTickCount64();
        const std::uint64_t limit = static_cast<std::uint64_t>(std::max(m_timeout, 0)) * 1000;
        if (checked - m_lastMotion > limit && !m_session->HasFrame(CRtspSession::kMotion)) {
          SetError(1, 258);
          break;
        }
        if (m_audioOn) {
          // Audio gets 1000 ms more than motion: a time-out of 10 allows 10000 ms without motion
          // and 11000 ms without audio.
          if (checked - m_lastAudio > limit + 1000 && !m_session->HasFrame(CRtspSession::kAudio)) {
            SetError(2, -3);
            break;
          }
        } else {
          // While audio is off its clock keeps moving, so switching it on starts a fresh period
          // instead of an immediate time-out.
          m_lastAudio = checked;
        }
      } catch (...) {
      }
      // The short pause keeps the loop from spinning on an empty session, and a failed pass is
      // simply tried again after it.
      WaitStopOrTimeout(kSleepMs);
    }
    try {
      CloseStream();
    } catch (...) {
    }
  }
  try {
    std::lock_guard<std::recursive_mutex> serial(m_commandLock);
    std::lock_guard<std::recursive_mutex> hold(m_listenerLock);
    // Marked finished under the listener lock before the fan-out. A listener still in Start cannot
    // run in between: it has either started and is told here, or sees the mark afterwards.
    m_finished = 1;
    for (CRtspMotionAudioThread* listener : m_listeners) listener->NotifyEnd();
  } catch (...) {
  }
  // Repeated outside the block, so the stream counts as finished even if a callback threw. The
  // running mark falls last, after the final callbacks.
  m_finished = 1;
  m_running = 0;
}

void CRtspMulticastThread::CloseStream() {
  // Saved before the stop command, whose own failure would overwrite them.
  const int type = m_errorType, code = m_errorCode;
  if (m_session) {
    {
      std::lock_guard<std::recursive_mutex> serial(m_commandLock);
      // Set together with the stop command under the command lock, so a media change that waits
      // for the lock finds the stream closed and sends no new start.
      m_closed = 1;
      SendHttpCommand(BuildStopStreamQuery(), true);
    }
    std::lock_guard<std::mutex> hold(m_sessionLock);
    m_session.reset();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The stop command never replaces the error that ended the stream.
  if (code != 0) SetError(type, code);
}

// ---- the registry ----

namespace {

std::vector<std::shared_ptr<CRtspMulticastThread>>& Registry() {
  static std::vector<std::shared_ptr<CRtspMulticastThread>> registry;
  return registry;
}

bool Matches(const CRtspMulticastThread& stream, const std::wstring& server, int port) {
  // The server text is compared exactly, so a host name and its IP address lead to two separate
  // streams.
  return stream.GetNetworkConfig().GetServer() == server && stream.GetNetworkConfig().GetPort() == port;
}

}  // namespace

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

// Pass lockHeld as true when the caller already holds the registry lock. The mutex is not
// recursive, so locking it again on the same thread would deadlock. The returned reference keeps
// the stream alive after the lock is released.
std::shared_ptr<CRtspMulticastThread> FindStreamThread(const std::wstring& server, int port, bool lockHeld) {
  std::unique_lock<std::mutex> hold(RegistryLock(), std::defer_lock);
  if (!lockHeld) hold.lock();
  // A stream whose thread has ended can serve nobody: passed over.
  for (const auto& stream : Registry())
    if (Matches(*stream, server, port) && !stream->IsStopping() && !stream->HasFinished()) return stream;
  return nullptr;
}

void RegisterStreamThread(const std::shared_ptr<CRtspMulticastThread>& stream, bool lockHeld) {
  std::unique_lock<std::mutex> hold(RegistryLock(), std::defer_lock);
  if (!lockHeld) hold.lock();
  // The registry holds a reference of its own, so a stream stays alive until it is unregistered.
  Registry().push_back(stream);
}

// The caller should hold its own reference. Otherwise the erase would drop the last one and run
// the stream's destructor, which joins a thread, under the registry lock. A stream that is not
// registered is ignored.
void UnregisterStreamThread(const CRtspMulticastThread* stream, bool lockHeld) {
  std::unique_lock<std::mutex> hold(RegistryLock(), std::defer_lock);
  if (!lockHeld) hold.lock();
  auto& registry = Registry();
  const auto it = std::find_if(registry.begin(), registry.end(), [&](const auto& held) { return held.get() == stream; });
  if (it != registry.end()) registry.erase(it);
}

// Compares the address without following it, so the pointer may belong to a stream that is already
// gone. It takes the registry lock itself and must not be called with that lock held.
bool IsStreamRegistered(const CRtspMulticastThread* stream) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  const auto& registry = Registry();
  return std::any_of(registry.begin(), registry.end(), [&](const auto& held) { return held.get() == stream; });
}

}  // namespace toa

/*
 * Runs a camera's video and audio streams on a worker thread and hands the frames to the host's
 * callbacks. RunStream asks the camera for its data through RunCommandSequence, which opens the
 * RTP sessions, then loops over keep-alives, the data time-out and the two drain methods until a
 * stop or failure, and finally closes and reports. m_nErrorType and m_nErrorCode carry the outcome
 * through all these steps, a zero code meaning no failure. RequestStop may come from another
 * thread, so the session pointers are changed under m_sessionLock and a running command is broken
 * off through m_commandStop.
 */
#include "commanded/CommandedThread.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "net/ExceptionParse.h"
#include "net/SocketHelpers.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "rtsp/GuardedCallbacks.h"
#include "rtsp/RtspMulticastThread.h"
#include "rtsp/RtspSession.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <boost/regex.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <new>
#include <thread>

using namespace KestraLib;

namespace panasonic {
namespace {

const char kSource[] = "RtspMulticastThread";
const char kRevision[] = "$Rev: 227 $";
// Given to the overload error in place of __LINE__, so the reported number stays the same when the
// code moves.
constexpr int kOverloadLine = 705;
constexpr std::uint64_t kIdleWaitLimit = 100;  // ms: the loop looks at its deadlines this often at least

std::uint64_t Tick() { return platform::GetTickCount64(); }

// The leading decimal digits of a text (0 when it does not start with one), held inside int.
int ReadNumber(const std::string& text) {
  // Clamped after each digit, so the wider type cannot overflow: "12ab" gives 12 and "99999999999"
  // gives 2147483647.
  long long value = 0;
  for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
  return static_cast<int>(value);
}

// The dotted IPv4 address of a host name or address; empty when it cannot be resolved.
std::string ResolveIpv4(const std::string& host) {
  in_addr direct{};
  if (inet_pton(AF_INET, host.c_str(), &direct) == 1) return host;
  addrinfo hints{};
  // Restricting the lookup to IPv4 is what makes the sockaddr_in cast below valid. The first
  // address found is used.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  return text;
}

}  // namespace

CRtspMulticastThread::CRtspMulticastThread(const CNetworkConfig& network, const CMotionConfig& motion,
                                           IMotionThreadCallback* motionCallback, const CAudioConfig& audio,
                                           IAudioThreadCallback* audioCallback, Build build)
    : m_build(build),
      m_networkConfig(network),
      m_motionConfig(motion),
      m_pMotionCallback(motionCallback),
      m_audioConfig(audio),
      m_pAudioCallback(audioCallback),
      m_nDataTimeout(network.GetTimeout()) {}

// The thread uses the members, so it has to end before they are destroyed.
CRtspMulticastThread::~CRtspMulticastThread() { StopAndJoin(); }

// Sets m_strServer and m_pCommands, which every command needs; RunStream calls it when nobody has
// done so before. It then passes m_parameters itself, hence the test against self-assignment.
void CRtspMulticastThread::ReadCommandSet(const ParameterMap& parameters, int mediaMode) {
  if (&parameters != &m_parameters) m_parameters = parameters;
  m_nMediaMode = mediaMode;
  m_strServer = SocketWideToNarrow(m_networkConfig.GetServer());
  m_pCommands = std::make_unique<CCommands>(panasonic::ReadCommandSet(m_parameters, m_motionConfig.GetQuality(), m_build),
                                            m_build, m_strServer, SocketWideToNarrow(m_networkConfig.GetUser()),
                                            SocketWideToNarrow(m_networkConfig.GetPassword()));
}

// A success leaves an earlier error in place, so a later test of m_nErrorCode sees any failure
// since the last reset, not just that of the latest command.
void CRtspMulticastThread::Record(const commanded::CommandError& error) {
  if (error.type == 0 && error.code == 0) return;
  m_nErrorType = error.type;
  m_nErrorCode = error.code;
}

std::string CRtspMulticastThread::SendCommand(const RequestBuilder& build, bool read) {
  commanded::CommandError error;
  const std::string body =
      commanded::SendCommand(m_strServer, m_networkConfig.GetPort(), build, read, error, &m_commandStop);
  Record(error);
  return body;
}

// Wraps a finished text in a builder that ignores the local address.
std::string CRtspMulticastThread::SendCommand(const std::string& request, bool read) {
  return SendCommand([&](const std::string&) { return request; }, read);
}

// The base class's flag is set first, so that a thread released by the later steps finds the stop
// when it looks. m_sessionLock keeps CloseStream from destroying a session during Wake.
void CRtspMulticastThread::RequestStop() {
  CWorkerThread::RequestStop();
  m_commandStop.Stop();
  std::lock_guard<std::mutex> hold(m_sessionLock);
  if (m_pVideoSession) m_pVideoSession->Wake();
  if (m_pAudioSession) m_pAudioSession->Wake();
}

// Returns true when at least one medium was opened. False comes with an error code, or without one
// when a stop cut the start short.
bool CRtspMulticastThread::RunCommandSequence(int& keepAlivePeriod) {
  keepAlivePeriod = m_nDataTimeout;
  const CommandSet& c = m_pCommands->Commands();
  const CTimeStamp start;
  for (INetworkThreadCallback* callback : {static_cast<INetworkThreadCallback*>(m_pMotionCallback),
                                        static_cast<INetworkThreadCallback*>(m_pAudioCallback)}) {
    if (!callback) continue;
    // A restart skips this call but still announces the enable and connect steps.
    if (!m_bRestart) callback->OnAfterThreadStart(start);
    callback->OnEnterEnable(start);
    callback->OnEnterConnect(start);
  }
  m_nErrorType = 0;
  m_nErrorCode = 0;

  // 1. The uid.
  const std::string uidReply = SendCommand(m_pCommands->BuildQueryRequest(c.objGetUid), true);
  if (uidReply.empty()) {
    // An empty reply without an error, as when there is no request to send, is let through; step 5
    // decides whether the uid was needed.
    if (m_nErrorCode != 0) return false;
  } else {
    try {
      m_strUid = CCommands::ExtractUid(uidReply, c.getUidRegexValue);
    } catch (const std::runtime_error& e) {  // boost::regex_error, also its complexity limit
      // The pattern belongs to the command set and not to the camera's reply, so its failure is
      // thrown as an install data error.
      throw CException_InstallDataError(kRevision, kSource, __LINE__,
                                        (L"getuid_regex_value: " + platform::Utf8ToWide(e.what())).c_str());
    }
    if (m_strUid.empty()) {
      m_nErrorType = 2;
      m_nErrorCode = -1;
      return false;
    }
  }

  // 2. and 3. The width, and the multicast group from the same reply.
  int width = m_motionConfig.GetResolutionWidth(), height = m_motionConfig.GetResolutionHeight();
  std::string group;
  int groupPort = 0;
  const std::string widthReply = SendCommand(m_pCommands->BuildQueryRequest(c.objGetWidth), true);
  if (widthReply.empty()) {
    if (m_nErrorCode != 0) return false;
  } else {
    bool found = false;
    const std::string text = CCommands::ReadBetween(widthReply, c.getWidthKeyStart, c.getWidthKeyEnd, &found);
    if (found) {
      width = ReadNumber(text);
      // The height is derived as 4:3 and not asked for: 640 gives 480. The wider type keeps the
      // product from overflowing, and a width that is no number becomes 0, which step 5 refuses.
      height = static_cast<int>(static_cast<long long>(width) * 3 / 4);
    }
  }
  if (c.multicast) {
    bool portFound = false, groupFound = false;
    groupPort = ReadNumber(CCommands::ReadBetween(widthReply, c.getVideoMlportKeyStart, c.getVideoMlportKeyEnd,
                                                  &portFound));
    group = CCommands::ReadBetween(widthReply, c.getVideoMladdKeyStart, c.getVideoMladdKeyEnd, &groupFound);
    if (!portFound || !groupFound) {
      // An error already recorded is more exact and is kept.
      if (m_nErrorCode == 0) m_nErrorType = 2, m_nErrorCode = -1;
      return false;
    }
  }

  // 4. The ports the camera names (read; the local ports are ours).
  const std::string portReply = SendCommand(m_pCommands->BuildQueryRequest(c.objGetVideoPort), true);
  if (portReply.empty() && m_nErrorCode != 0) return false;

  // 5. Streams only with a picture size, and with a uid when one is asked for.
  if (width <= 0 || height <= 0 || (!c.objGetUid.empty() && m_strUid.empty())) {
    // Nothing to start is a failure of the camera's answers, not a clean stop.
    if (m_nErrorCode == 0) m_nErrorType = 2, m_nErrorCode = -1;
    return false;
  }
  bool opened = false;
  // Bit 0 of the mode asks for video and bit 1 for audio, so 3 opens both. One success is enough
  // for the stream to run.
  if ((m_nMediaMode & 1) != 0) opened |= OpenMedium(Medium::Video, width, height, group, groupPort);
  if (IsRequiredStop()) return opened;
  if ((m_nMediaMode & 2) != 0 && m_pAudioCallback) opened |= OpenMedium(Medium::Audio, width, height, group, groupPort);
  return opened;
}

// Binds the local socket before the start command goes out, so the camera is told a port that is
// already held and the first packets find a listener.
bool CRtspMulticastThread::OpenMedium(Medium medium, int width, int height, const std::string& group, int groupPort) {
  const CommandSet& c = m_pCommands->Commands();
  const bool video = medium == Medium::Video;
  if (video) {
    m_bMotionEnabled = true;
    const CMotionConfig sized(m_motionConfig, width, height);
    // The host hears of the configuration only when the camera's size differs from the one in use.
    if (sized != m_motionConfig) {
      m_motionConfig = sized;
      if (m_pMotionCallback) m_pMotionCallback->OnAfterChangeMotionConfig(m_motionConfig);
    }
  } else {
    m_bAudioEnabled = true;
  }
  auto session = std::make_unique<CRtspSession>(90000);
  session->SetKeepBufferLimit(m_networkConfig.GetRtpKeepBufSize());
  const bool check = (c.ctrlRtpSourceIpAddr & 2) == 0;
  session->SetAcceptedSource(ResolveIpv4(m_strServer), check);
  // Derives the same sender check from the same mask and adds its trace bit.
  if (m_build == Build::Older) session->SetSourceControl(c.ctrlRtpSourceIpAddr);
  int port = groupPort;
  {
    // The search for a free pair and the bind in Open must be one step, or two threads could pick
    // the same port.
    const auto lock = AcquireRtpBindLock();
    if (!c.multicast) port = FindFreeRtpPortPair(m_networkConfig.GetUDPStartPort(), m_networkConfig.GetUDPEndPort());
    session->SetLocalPort(port);
    session->Open(c.multicast, c.multicast ? group : m_strServer);
  }
  // Open's result is no use here, as it is false for every unicast session.
  if (!session->HasSocket()) {
    if (m_nErrorCode == 0) m_nErrorType = 1, m_nErrorCode = -1;
    return false;
  }
  (video ? m_nVideoPort : m_nAudioPort) = port;
  {
    // Published under the lock because RequestStop reads these pointers from another thread.
    std::lock_guard<std::mutex> hold(m_sessionLock);
    (video ? m_pVideoSession : m_pAudioSession) = std::move(session);
  }
  // A failed start is recorded; the data time-out then ends the run.
  SendCommand([&](const std::string& ip) { return m_pCommands->BuildCommandUrl(medium, port, m_strUid, ip); }, true);
  return true;
}

// Sends a stop command for each open session and then destroys it. Slots already empty are passed
// over, so a repeated call sends nothing more.
void CRtspMulticastThread::CloseStream() {
  const int savedType = m_nErrorType, savedCode = m_nErrorCode;
  // Without this, Attach would break off each new connection at once.
  m_commandStop.Resume();  // the stop commands go out after a stop too
  for (auto* slot : {&m_pVideoSession, &m_pAudioSession}) {
    if (!*slot) continue;
    const Medium medium = slot == &m_pVideoSession ? Medium::Video : Medium::Audio;
    // After the host's stop the answer is not waited for, so that the stop stays short.
    SendCommand(m_pCommands->BuildStopCommand(medium, medium == Medium::Video ? m_nVideoPort : m_nAudioPort, m_strUid),
                !IsRequiredStop());
    // Declared before the lock and so destroyed after it: the session closes its socket with
    // m_sessionLock already free.
    std::unique_ptr<CRtspSession> gone;
    std::lock_guard<std::mutex> hold(m_sessionLock);
    gone = std::move(*slot);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  m_nErrorType = savedType;  // errors of the stop requests never replace the run's
  m_nErrorCode = savedCode;
}

void CRtspMulticastThread::Deliver(bool video, const std::uint8_t* bytes, std::size_t count, double wallTime) {
  // Frames of a medium that was not enabled, or that has no callback, are dropped here.
  if (video ? !(m_bMotionEnabled && m_pMotionCallback) : !(m_bAudioEnabled && m_pAudioCallback)) return;
  const CTimeStamp time = ::CRtspMulticastThread::StampOf(wallTime);
  // Block and binary carry the same time stamp, and ownership passes to the callback.
  auto binary =
      std::make_unique<CBinary>(CBinaryBlockAlloc::CreateCopy(bytes, static_cast<std::uint32_t>(count), time), time);
  if (video) m_pMotionCallback->OnAfterTakeMotionBinary(std::move(binary));
  else m_pAudioCallback->OnAfterTakeAudioBinary(std::move(binary));
}

// Takes frames until none is complete, a stop is asked for or the session overflows. The frame in
// hand when the overflow is noticed is not delivered.
void CRtspMulticastThread::DrainVideo(bool& overload) {
  CRtspSession& session = *m_pVideoSession;
  while (!IsRequiredStop()) {
    std::unique_ptr<RtpFrame> frame = session.GetFrame(&m_strSprop, &m_accessUnit);
    if (!frame) return;
    if (session.IsOverflowed()) {
      overload = true;
      return;
    }
    // Counted before the empty test, so a frame without usable payload still holds off the data
    // time-out.
    m_nLastData = Tick();
    if (m_accessUnit.empty()) continue;
    // Until the decoder has its parameters, only frames that begin with a start code.
    if (!m_bDecodeParamsSent && m_accessUnit.front() != 0) continue;
    // Runs once per stream, when GetFrame has filled m_strSprop. The host gets the new
    // configuration before the frame that brought it; builds other than H264 only set the flag.
    if (!m_bDecodeParamsSent && !m_strSprop.empty()) {
      m_bDecodeParamsSent = true;
      if (m_build == Build::H264) {
        TextMap parameters;
        m_motionConfig.GetDecodeParams(parameters, L"");
        parameters[L"sprop-parameter-sets"] = platform::Utf8ToWide(m_strSprop);
        m_motionConfig = CMotionConfig(m_motionConfig, parameters);
        if (m_pMotionCallback) m_pMotionCallback->OnAfterChangeMotionConfig(m_motionConfig);
      }
    }
    Deliver(true, m_accessUnit.data(), m_accessUnit.size(), frame->wallTime);
  }
}

// Delivers the frame's raw data. GetFrame also writes its H.264 output, which audio has no use
// for, into the spare vector.
void CRtspMulticastThread::DrainAudio() {
  CRtspSession& session = *m_pAudioSession;
  std::vector<std::uint8_t> unused;
  while (!IsRequiredStop()) {
    std::unique_ptr<RtpFrame> frame = session.GetFrame(nullptr, &unused);
    if (!frame) return;
    // A thread of audio alone counts its frames as data; else the video decides.
    if (!m_pVideoSession) m_nLastData = Tick();
    if (!frame->data.empty()) Deliver(false, frame->data.data(), frame->data.size(), frame->wallTime);
  }
}

void CRtspMulticastThread::RunStream() {
  if (!m_pCommands) ReadCommandSet(m_parameters, m_nMediaMode);
  // A restarted stream must find its parameter sets anew, so nothing is carried over from the run
  // before.
  m_bDecodeParamsSent = false;
  m_strSprop.clear();
  bool overload = false;
  int keepAlivePeriod = m_nDataTimeout;
  const bool opened = RunCommandSequence(keepAlivePeriod);
  if (!opened && IsRequiredStop()) {
    // The host's stop cut the start short: no failure of the camera.
    m_nErrorType = 0;
    m_nErrorCode = 0;
  }
  if (opened) {
    // Keep-alives go out after two thirds of the period, given in seconds: 60 gives 40000 ms. A
    // period below 1 counts as 1 and gives 666 ms.
    const std::uint64_t keepAliveInterval = static_cast<std::uint64_t>(std::max(keepAlivePeriod, 1)) * 2000 / 3;
    const std::uint64_t dataTimeout = static_cast<std::uint64_t>(std::max(m_nDataTimeout, 0)) * 1000;
    std::uint64_t lastKeepAlive = Tick();
    // Starts the data clock now, so the camera has the full time-out for its first frame.
    m_nLastData = lastKeepAlive;
    // The plain pointers hold for the whole loop, because the sessions are released only after it
    // and on this thread.
    CRtspSession* const video = m_pVideoSession.get();
    CRtspSession* const audio = m_pAudioSession.get();
    while (!IsRequiredStop()) {
      try {
        if ((video && video->IsOverflowed()) || (audio && audio->IsOverflowed())) {
          overload = true;
          break;
        }
        std::uint64_t now = Tick();
        if (now - lastKeepAlive >= keepAliveInterval) {
          // Set before sending, so a failed keep-alive is not repeated until the next interval.
          lastKeepAlive = now;
          if (audio) SendCommand(m_pCommands->BuildKeepAlive(Medium::Audio, m_strUid), false);
          if (video) SendCommand(m_pCommands->BuildKeepAlive(Medium::Video, m_strUid), true);
          if (IsRequiredStop()) break;
        }
        // The clock is read again because the keep-alives above may have taken a while.
        if (Tick() - m_nLastData > dataTimeout) {
          m_nErrorType = 1;
          m_nErrorCode = 258;
          break;
        }
        if (video) DrainVideo(overload);
        if (overload) break;
        if (audio) DrainAudio();
        // Wait for a frame, a stop or the next deadline.
        now = Tick();
        // The extra millisecond matches the strict comparison above, which is not yet met at
        // exactly dataTimeout. With 30 ms left the loop waits 30, with 5000 left it waits 100.
        const std::uint64_t due = std::min(lastKeepAlive + keepAliveInterval, m_nLastData + dataTimeout + 1);
        const std::uint64_t wait = std::min(due > now ? due - now : 0, kIdleWaitLimit);
        if (video && audio) {
          // One wait cannot cover two sessions, so each gets at most 5 ms and neither holds up the
          // other for long.
          video->WaitForFrame(std::min<std::uint64_t>(wait, 5));
          audio->WaitForFrame(std::min<std::uint64_t>(wait, 5));
        } else if (video || audio) {
          (video ? video : audio)->WaitForFrame(wait);
        } else {
          WaitStopOrTimeout(static_cast<DWORD>(wait));
        }
      } catch (const rtsp::CHostCallbackFailed&) {
        // This handler and the next two stand ahead of the one for std::exception, which would
        // otherwise swallow such errors and keep the loop running.
        throw;
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const CException&) {
        throw;  // a frame time that gives no calendar time, and the like: reported below
      } catch (const std::exception&) {
        // One pass failed; the loop goes on.
        WaitStopOrTimeout(1);
      }
    }
  }
  CloseStream();
  std::unique_ptr<CException> error;
  // A recorded error takes precedence over an overload. With neither, the pointer stays null and
  // the end is reported as a clean one.
  if (m_nErrorCode != 0) {
    error = CExceptionParse::CreateException(m_nErrorType, m_nErrorCode, L"", kSource, kRevision, __LINE__);
  } else if (overload) {
    error = std::make_unique<CException_SystemOverloadError>(kRevision, kSource, kOverloadLine, L"");
  }
  ReportEnd(error.get());
}

void CRtspMulticastThread::ReportEnd(const std::exception* error) {
  rtsp::ReportStreamEnd(m_pMotionCallback, m_pAudioCallback, error, m_bDisable);
}

void CRtspMulticastThread::ThreadMain() {
  // If even the orderly close throws, the sessions are dropped without further stop commands.
  const auto abandon = [this] {
    try {
      CloseStream();
    } catch (...) {
      std::lock_guard<std::mutex> hold(m_sessionLock);
      m_pVideoSession.reset();
      m_pAudioSession.reset();
    }
  };
  // The guard gets close and report functions of its own, since an exception that leaves RunStream
  // passes by the calls at its end.
  rtsp::RunGuardedStream(
      m_pMotionCallback, m_pAudioCallback, kRevision, kSource, __LINE__,
      [this] {
        RunStream();
      },
      abandon, [this](const std::exception* error) { ReportEnd(error); });
}

}  // namespace panasonic

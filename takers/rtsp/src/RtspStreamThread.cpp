// The stream body of CRtspMulticastThread: open (OPTIONS, DESCRIBE, SETUP per medium, PLAY),
// the working loop with frame delivery and the multicast keep-alive, the close (TEARDOWN) and
// the end report; the Teli picture-size query. The second generation adds its options, the
// ONVIF step, the RTSP port, OPTIONS and DESCRIBE retried after 401 and 406, the GET_PARAMETER
// keep-alive, BYE as (2, 18), more video payload types, the picture size from the parameter
// sets and the H.264 unit modes.
#include "rtsp/RtspMulticastThread.h"

#include "rtsp/DecoderParameters.h"
#include "rtsp/GuardedCallbacks.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "media/Mpeg4Frame.h"
#include "net/ExceptionParse.h"
#include "net/KeyValueString.h"
#include "net/SocketHelpers.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "platform/trace.h"
#include "media/h264.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

using namespace KestraLib;
using rtsp::CHostCallbackFailed;
using rtsp::CGuardedMotion;
using rtsp::CGuardedAudio;

namespace {

const char kSource[] = "RtspMulticastThread";
const char kRevision[] = "$Rev: 227 $";
constexpr int kOverloadLine = 1097;
constexpr int kOverloadLineGen2 = 1635;
constexpr int kErrorLineGen2 = 1631;    // the error mapping of the second generation
constexpr int kMaxAttempts = 2;         // second generation: OPTIONS and DESCRIBE after a 401 or 406
constexpr int kControlPort = 554;          // the first-generation cameras listen here only
constexpr std::size_t kCommandBodyLimit = 250;
constexpr std::uint64_t kStopTeardownTimeout = 2000;  // ms: a TEARDOWN after a stop waits no longer
constexpr std::uint64_t kIdleWaitLimit = 500;         // ms: the loop looks at the connection this often

// The decimal number at the start of text (blanks and a sign allowed), held inside int; 0 when
// there is none.
int LeadingDecimal(const std::string& text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = std::min<long long>(value * 10 + (text[at] - '0'), INT_MAX);
  return static_cast<int>(negative ? -value : value);
}

std::uint64_t Tick() { return platform::GetTickCount64(); }

// H.264 units that the non-VCL filter lets through: slices and their partitions (below 6),
// FU-A and FU-B.
bool PassesNonVclFilter(std::uint8_t type) { return type < 6 || type == 28 || type == 29; }

}  // namespace

// Splits seconds since 1970 into whole seconds and milliseconds: 1700000000.25 becomes 1700000000
// and 250. A value that is not finite, is negative or is too large gives a default time stamp,
// which keeps the integer conversion in range.
CTimeStamp CRtspMulticastThread::StampOf(double wallTime) {
  if (!std::isfinite(wallTime) || wallTime < 0.0 || wallTime > 32503680000.0) return CTimeStamp();
  const double seconds = std::floor(wallTime);
  const int milliseconds = std::clamp(static_cast<int>((wallTime - seconds) * 1000.0), 0, 999);
  return CTimeStamp(static_cast<std::int64_t>(seconds), milliseconds);
}

// Finds the two numbers that follow start, parted by split and closed by end. With start "width=",
// split "x" and end ";", the text "width=640x480;" gives 640 and 480. An empty or unfound end
// means the rest of the text. width and height are written only when both are positive, so a
// failed read leaves them as they were.
bool CRtspMulticastThread::ReadPictureSize(const std::string& text, const std::string& start,
                                           const std::string& split, const std::string& end, int& width,
                                           int& height) {
  if (split.empty()) return false;
  const std::size_t at = text.find(start);
  if (at == std::string::npos) return false;
  const std::size_t from = at + start.size();
  std::size_t to = end.empty() ? std::string::npos : text.find(end, from);
  const std::string size = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
  const int w = LeadingDecimal(size, 0);
  const std::size_t splitAt = size.find(split);
  if (splitAt == std::string::npos) return false;
  const int h = LeadingDecimal(size, splitAt + split.size());
  if (w <= 0 || h <= 0) return false;
  width = w;
  height = h;
  return true;
}

// The base class's stop request comes first, then the lock. Code that puts a socket in its member
// tests IsRequiredStop under the same lock, so a stop reaches the socket from one side or the
// other. While CloseStream is at work the sockets are spared, since its TEARDOWN still needs them;
// the sessions are woken in either case.
void CRtspMulticastThread::RequestStop() {
  CWorkerThread::RequestStop();
  std::lock_guard<std::mutex> hold(m_streamLock);
  if (!m_bClosing) {
    if (m_pControl) m_pControl->SetStopRequested(1);
    if (m_pCommand) m_pCommand->SetStopRequested(1);
  }
  if (m_pVideoSession) m_pVideoSession->Wake();
  if (m_pAudioSession) m_pAudioSession->Wake();
}

void CRtspMulticastThread::ThreadMain() {
  // Clean-up handed to RunGuardedStream. If the close itself throws, the members are dropped
  // directly under the lock, without further requests to the camera.
  const auto abandon = [this] {
    try {
      CloseStream();
    } catch (...) {
      std::lock_guard<std::mutex> hold(m_streamLock);
      m_pVideoSession.reset();
      m_pAudioSession.reset();
      m_pControl.reset();
    }
  };
  rtsp::RunGuardedStream(
      m_pMotionCallback, m_pAudioCallback, kRevision, kSource, __LINE__,
      [this] {
        if (m_bSecondGeneration) {
          ReadStreamOptions();
          m_onvifBridge.Reset();  // the bridge of an earlier run
        }
        RunStream();
      },
      abandon, [this](const std::exception* error) { ReportEnd(error); });
}

void CRtspMulticastThread::ReportEnd(const std::exception* error) {
  rtsp::ReportStreamEnd(m_pMotionCallback, m_pAudioCallback, error, m_bDisable);
}

// Runs one stream from open to end report: OpenStream, the working loop until a stop, a failure or
// an overload, then CloseStream and ReportEnd. An exception skips the remaining steps and leaves
// them to the handlers that ThreadMain passes on.
void CRtspMulticastThread::RunStream() {
  m_nSessionTimeout = 120;
  m_bEndStream = false;
  m_bOpenInterrupted = false;
  bool overload = false;
  const std::string sessionId = OpenStream();
  if (sessionId.empty()) {
    // The general code stands in only when nothing more exact was recorded; an open cut short by a
    // stop stays without an error.
    if (m_nErrorCode == 0 && !m_bOpenInterrupted) RecordError(2, -1);
  } else {
    std::uint64_t lastKeepAlive = Tick();
    m_nLastData = lastKeepAlive;
    WaitStopOrTimeout(50);
    if (m_bSecondGeneration && m_pMotionCallback && m_pVideoSession) m_pVideoSession->SetRawNalMode(m_bRawNal);
    const CTimeStamp work;
    if (m_pMotionCallback) m_pMotionCallback->OnEnterWork(work);
    if (m_pAudioCallback) m_pAudioCallback->OnEnterWork(work);
    const std::string keepAlive = BuildOptionsRequest(sessionId);
    // Two thirds of the session timeout, in milliseconds: 120 s gives 80000 ms, so a keep-alive
    // falls due well before the timeout has passed.
    const std::uint64_t keepAliveInterval = static_cast<std::uint64_t>(m_nSessionTimeout) * 2000 / 3;
    const std::uint64_t dataTimeout = static_cast<std::uint64_t>(m_nDataTimeout) * 1000;
    // These pointers stay valid through the loop, because the sessions are removed in CloseStream,
    // which this thread calls after it.
    CRtspSession* const video = m_pVideoSession.get();
    CRtspSession* const audio = m_pAudioSession.get();
    const int byeCode = m_bSecondGeneration ? 18 : -1;
    while (!IsRequiredStop()) {
      if (video) {
        if (video->IsByeReceived()) {
          RecordError(2, byeCode);
          break;
        }
        if (video->IsOverflowed()) overload = true;
      }
      if (audio) {
        if (audio->IsByeReceived()) {
          RecordError(2, byeCode);
          break;
        }
        if (audio->IsOverflowed()) {
          overload = true;
          break;
        }
      }
      if (overload) break;
      if ((video && video->IsClockChanged()) || (audio && audio->IsClockChanged())) {
        RecordError(2, 15);
        break;
      }
      if (m_pControl->IsClosedByPeer()) {
        RecordError(1, -1);
        break;
      }
      std::uint64_t now = Tick();
      if (now - lastKeepAlive > keepAliveInterval) {
        // The reply is not awaited: its header lands in the cleared reply state.
        const auto send = [this](const std::string& request) {
          m_pControl->m_nStatusCode = 0;
          m_pControl->SetResponseReady(0);
          m_pControl->ClearBuffer();
          m_pControl->Send(request.data(), static_cast<int>(request.size()), 0);
        };
        if (m_bSecondGeneration && m_bSendGetParameter) send(BuildGetParameterRequest(sessionId));  // unicast too
        else if (m_bMulticast && (!m_bSecondGeneration || m_bSendOptions)) send(keepAlive);
        // Moved on even when this mode sends no request. Otherwise the deadline below would stay
        // in the past and the loop would spin without sleeping.
        lastKeepAlive = now;
      }
      if (now - m_nLastData > dataTimeout) {
        RecordError(1, 258);
        break;
      }
      if (audio) DrainSession(*audio, false, overload);
      if (video) DrainSession(*video, true, overload);
      if (m_bEndStream) break;
      // Sleep until a frame is complete, an end flag rises, a stop comes or a deadline is due.
      now = Tick();
      // The tests above use a strict comparison, so the deadline is one millisecond past the
      // interval; waking exactly on it would find nothing due.
      const std::uint64_t keepAliveDue = lastKeepAlive + keepAliveInterval + 1;
      const std::uint64_t dataDue = m_nLastData + dataTimeout + 1;
      const std::uint64_t due = std::min(keepAliveDue, dataDue);
      std::uint64_t wait = due > now ? due - now : 0;
      wait = std::min(wait, kIdleWaitLimit);
      // Each session has its own condition variable, so the two are waited on in turn for at most
      // 5 ms each. A frame of one medium is then held up by the wait for the other for no more
      // than about that long.
      if (video && audio) {
        video->WaitForFrame(std::min<std::uint64_t>(wait, 5));
        audio->WaitForFrame(std::min<std::uint64_t>(wait, 5));
      } else if (video || audio) {
        (video ? video : audio)->WaitForFrame(wait);
      }
    }
  }
  // The close comes before the error is built, because it may supply one from the control socket
  // when none was recorded.
  CloseStream();

  std::unique_ptr<CException> error;
  if (m_nErrorCode != 0) {
    error = CExceptionParse::CreateException(m_nErrorType, m_nErrorCode, platform::Utf8ToWide(m_strErrorText),
                                             kSource, kRevision, m_bSecondGeneration ? kErrorLineGen2 : __LINE__);
  } else if (overload) {
    error = std::make_unique<CException_SystemOverloadError>(kRevision, kSource,
                                                             m_bSecondGeneration ? kOverloadLineGen2 : kOverloadLine, L"");
  }
  ReportEnd(error.get());
}

// Returns the session id once PLAY has been answered, or an empty string when the open failed or
// was stopped. Sessions already set up by then are left to CloseStream, which RunStream calls in
// both cases.
std::string CRtspMulticastThread::OpenStream() {
  (void)m_networkConfig.GetRtpKeepBufSize();  // read again for each session; a missing key ends the run here
  const CTimeStamp start;
  if (m_pMotionCallback) {
    if (!m_bRestart) m_pMotionCallback->OnAfterThreadStart(start);
    m_pMotionCallback->OnEnterEnable(start);
    m_pMotionCallback->OnEnterConnect(start);
  }
  if (m_pAudioCallback) {
    if (!m_bRestart) m_pAudioCallback->OnAfterThreadStart(start);
    m_pAudioCallback->OnEnterEnable(start);
    m_pAudioCallback->OnEnterConnect(start);
  }
  // Comes before any request is built, since it can replace m_strObjectPath. It throws when a
  // bridge call fails, which ends the open here.
  if (m_bSecondGeneration && m_bOnvifStreaming) AskOnvifBridge();
  m_nErrorType = 0;
  m_nErrorCode = 0;
  m_nCSeq = 1;
  const std::string server = SocketWideToNarrow(m_networkConfig.GetServer());
  // Every key the stream reads, before anything is sent: a missing one ends the run at once.
  (void)m_networkConfig.GetUDPStartPort();
  (void)m_networkConfig.GetUDPEndPort();
  (void)m_networkConfig.GetUser();
  (void)m_networkConfig.GetPassword();

  {
    auto control = std::make_unique<CRtpMulticastSocket>();
    const bool created = control->Create(1, 6, 0);
    std::lock_guard<std::mutex> hold(m_streamLock);
    if (!created) {
      RecordError(1, -1);
      return std::string();
    }
    m_pControl = std::move(control);
    // A stop requested before the socket was in its member could not reach it, so it is passed on
    // here under the lock.
    if (IsRequiredStop()) m_pControl->SetStopRequested(1);
  }
  if (!m_pControl->Connect(server, m_bSecondGeneration ? m_nRtspPort : kControlPort)) {
    RecordError(m_pControl->m_nErrorType, m_pControl->m_nErrorCode != 0 ? m_pControl->m_nErrorCode.load() : -1);
    std::lock_guard<std::mutex> hold(m_streamLock);
    m_pControl.reset();
    return std::string();
  }
  // Tests for a stop and, when there is one, clears the error and marks the open as interrupted;
  // some calls below use it for that effect alone.
  const auto interrupted = [this] {
    if (!IsRequiredStop()) return false;
    // The host asked for the stop: the exchange it cut short is no failure of the camera.
    m_nErrorType = 0;
    m_nErrorCode = 0;
    m_bOpenInterrupted = true;
    return true;
  };

  if (m_bPictureSizeQuery && (m_nMediaMode & 1) != 0 && !GetKeyValueString(L"obj_getwidth", m_parameters).empty()) {
    if (!QueryPictureSize()) {
      interrupted();
      return std::string();
    }
  }

  std::string sdp;
  if (m_bSecondGeneration) {
    sdp = DescribeWithRetries(interrupted);
  } else {
    ParseRtspReply(BuildOptionsRequest(std::string()));
    if (interrupted()) return std::string();
    sdp = ParseRtspReply(BuildDescribeRequest());
  }
  if (interrupted() || sdp.empty()) return std::string();

  {
    const SdpSessionPtr description(ParseSdp(sdp.data(), m_strObjectPath.c_str(), static_cast<int>(sdp.size())));
    // Sets up at most one video and one audio medium. The mode is a mask: 1 for video, 2 for
    // audio, 3 for both. A medium whose SETUP fails is passed over and the walk goes on to the
    // next, unless a stop was requested.
    for (const SdpMedia* medium = description ? description->firstMedia : nullptr; medium != nullptr;
         medium = medium->next) {
      const bool rtpAvp = std::strcmp(medium->protocol, "RTP/AVP") == 0;
      if (std::strcmp(medium->mediaType, "video") == 0 && rtpAvp &&
          (std::strcmp(medium->encodingName, "MP4V-ES") == 0 || std::strcmp(medium->encodingName, "H264") == 0) &&
          (medium->payloadType >= 96 ||  // up to 127: the type is a signed byte
           (m_bSecondGeneration && medium->payloadType >= 33 && medium->payloadType <= 71))) {
        m_strVideoEncoding = medium->encodingName;
        if ((m_nMediaMode & 1) == 0 || m_pVideoSession) continue;
        m_bMotionEnabled = true;
        if (!SetupMedium(sdp, *medium, true) && interrupted()) return std::string();
      } else if (std::strcmp(medium->mediaType, "audio") == 0 && rtpAvp) {
        m_strAudioEncoding = medium->encodingName;
        if ((m_nMediaMode & 2) == 0 || m_pAudioSession) continue;
        m_bAudioEnabled = true;
        if (m_pAudioCallback && !SetupMedium(sdp, *medium, false) && interrupted()) return std::string();
      }
    }
  }

  if (!m_pVideoSession && !m_pAudioSession) return std::string();
  CRtspSession& first = m_pVideoSession ? *m_pVideoSession : *m_pAudioSession;
  // A second SETUP carried the first one's session id, so one id serves both PLAY requests.
  const std::string sessionId = first.GetSessionId();
  if (first.GetTimeout() > 0) m_nSessionTimeout = first.GetTimeout();
  if (m_pVideoSession) ParseRtspReply(BuildPlayRequest(m_pVideoSession->GetControl(), sessionId));
  if (m_pAudioSession) ParseRtspReply(BuildPlayRequest(m_pAudioSession->GetControl(), sessionId));
  if (interrupted() || m_replyMap.empty()) return std::string();
  return sessionId;
}

// Prepares the decoder configuration for video, sends SETUP and opens a session from the reply.
// False means that SETUP brought no reply fields, and then no session is made.
bool CRtspMulticastThread::SetupMedium(const std::string& sdp, const SdpMedia& medium, bool video) {
  if (video) {
    // The size comes from the strongest source at hand: the configured one is replaced by the
    // SDP's format or, failing that, by its Reso= entry, and these give way to the parameter sets
    // when that option is on. "Reso=640:480" reads as 640 and 480.
    int width = m_nWidth, height = m_nHeight;
    if (medium.videoFormat) {
      if (medium.videoFormat->width != 0) width = medium.videoFormat->width;
      if (medium.videoFormat->height != 0) height = medium.videoFormat->height;
    } else if (m_bResoRule) {
      const std::size_t reso = sdp.find("Reso=");
      const std::size_t colon = reso == std::string::npos ? std::string::npos : sdp.find(':', reso + 5);
      if (colon != std::string::npos) {
        m_nWidth = width = LeadingDecimal(sdp, reso + 5);
        m_nHeight = height = LeadingDecimal(sdp, colon + 1);
      }
    }
    const std::string sprop = ExtractSpropParameterSets(sdp);
    if (m_bSecondGeneration && m_bResolutionFromSprop && !sprop.empty()) {
      const H264SpsInfo sps = ParseH264Sps(sprop);
      width = GetSpsWidth(sps);
      height = GetSpsHeight(sps);
    }
    CMotionConfig sized = width > 0 && height > 0 ? CMotionConfig(m_motionConfig, width, height) : m_motionConfig;
    TextMap parameters;
    sized.GetDecodeParams(parameters, L"");
    parameters[L"sprop-parameter-sets"] = platform::Utf8ToWide(sprop);
    const CMotionConfig updated(sized, parameters);
    if (updated != m_motionConfig) {
      m_motionConfig = updated;
      if (m_pMotionCallback) m_pMotionCallback->OnAfterChangeMotionConfig(m_motionConfig);
    }
  }
  // The id of the medium set up earlier, so that the camera puts both into one session; empty for
  // the first SETUP.
  const std::string sessionId =
      video ? (m_pAudioSession ? m_pAudioSession->GetSessionId() : std::string())
            : (m_pVideoSession ? m_pVideoSession->GetSessionId() : std::string());
  // Held to the end of the function. Finding a free pair and binding it are separate steps with
  // SETUP in between; without the lock, another stream that is being set up could pick the same
  // pair.
  const auto bindLock = AcquireRtpBindLock();
  // Audio searches 20 ports higher than video: with a start port of 5000, video looks from 5000
  // and audio from 5020.
  const int start = m_networkConfig.GetUDPStartPort() + (video ? 0 : 20);
  const int clientPort = FindFreeRtpPortPair(start, m_networkConfig.GetUDPEndPort());
  ParseRtspReply(BuildSetupRequest(medium.control, sessionId, clientPort));
  if (m_replyMap.empty()) return false;
  unsigned clockRate;
  if (video) {
    clockRate = medium.clockRate > 0 ? static_cast<unsigned>(medium.clockRate) : 90000u;
  } else if (medium.clockRate >= 1) {
    clockRate = static_cast<unsigned>(medium.clockRate);
    UpdateAacConfig(sdp);
  } else {
    clockRate = 8000u;
  }
  auto session = std::make_unique<CRtspSession>(m_replyMap, medium.control, medium.payloadType, clockRate);
  session->Open(std::strcmp(medium.encodingName, "H264") == 0, m_pFirstReport ? m_pFirstReport : &m_ownFirstReport,
                m_bMulticast, clientPort);
  session->SetKeepBufferLimit(m_networkConfig.GetRtpKeepBufSize());
  session->SetNetworkConfig(m_networkConfig);
  std::lock_guard<std::mutex> hold(m_streamLock);
  (video ? m_pVideoSession : m_pAudioSession) = std::move(session);
  // A stop that came before the session was in its member has not woken it, so the wake is
  // repeated here.
  if (IsRequiredStop()) (video ? m_pVideoSession : m_pAudioSession)->Wake();
  return true;
}

// Sends TEARDOWN for each session, removes the sessions and then the control socket, and keeps the
// error that ended the run. Parts that were not opened are skipped.
void CRtspMulticastThread::CloseStream() {
  // However the close ends (a throw abandons it), a later run's stop reaches its sockets again
  // and its replies are awaited as long as they take.
  struct CReopen {
    CRtspMulticastThread& thread;
    ~CReopen() {
      std::lock_guard<std::mutex> hold(thread.m_streamLock);
      thread.m_bClosing = false;
      thread.m_nReplyWaitLimit = UINT_MAX;
    }
  } reopen{*this};
  // The TEARDOWN exchange may overwrite the error fields, so the error that ended the run is put
  // aside and restored at the end.
  const int savedType = m_nErrorType, savedCode = m_nErrorCode;
  const std::string savedText = m_strErrorText;
  {
    std::lock_guard<std::mutex> hold(m_streamLock);
    // Set under the lock before the stop request is withdrawn, so that RequestStop cannot raise it
    // again and cut off the TEARDOWN.
    m_bClosing = true;
    if (m_pControl) {
      m_pControl->SetStopRequested(0);
      // The TEARDOWN's answer is awaited no longer (the socket's own time-out stays as it is: its
      // receive loop reads it).
      if (IsRequiredStop()) m_nReplyWaitLimit = static_cast<unsigned>(kStopTeardownTimeout);
    }
  }
  for (std::unique_ptr<CRtspSession>* slot : {&m_pVideoSession, &m_pAudioSession}) {
    if (!*slot) continue;
    ParseRtspReply(BuildTeardownRequest((*slot)->GetControl(), (*slot)->GetSessionId()));
    // Declared outside the locked block so that the session is destroyed after the lock is
    // released. Its destructor waits for the receive loops to end, and RequestStop would be
    // blocked for that long.
    std::unique_ptr<CRtspSession> gone;
    {
      std::lock_guard<std::mutex> hold(m_streamLock);
      gone = std::move(*slot);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::unique_ptr<CRtpMulticastSocket> control;
  {
    std::lock_guard<std::mutex> hold(m_streamLock);
    control = std::move(m_pControl);
  }
  if (control) {
    // With no error so far, the control socket's own state tells why the stream ended; after an
    // interrupted open it is left out.
    if (m_nErrorCode == 0 && !m_bOpenInterrupted) {
      m_nErrorType = control->m_nErrorType;
      m_nErrorCode = control->m_nErrorCode;
      m_strErrorText = control->m_strReason;
    }
    control.reset();
  }
  if (savedCode != 0) {
    m_nErrorType = savedType;
    m_nErrorCode = savedCode;
    m_strErrorText = savedText;
  }
}

// Hands over a copy of the bytes, so the caller can reuse its buffer at once. The callback becomes
// the owner of the CBinary. Frames of a medium that is not enabled or has no callback are dropped.
void CRtspMulticastThread::DeliverFrame(bool video, const std::uint8_t* bytes, std::size_t count, double wallTime) {
  if (video ? !(m_bMotionEnabled && m_pMotionCallback) : !(m_bAudioEnabled && m_pAudioCallback)) return;
  const CTimeStamp time = StampOf(wallTime);
  auto binary = std::make_unique<CBinary>(
      CBinaryBlockAlloc::CreateCopy(bytes, static_cast<std::uint32_t>(count), time), time);
  if (video) m_pMotionCallback->OnAfterTakeMotionBinary(std::move(binary));
  else m_pAudioCallback->OnAfterTakeAudioBinary(std::move(binary));
}

// Delivers complete frames until the session has no more, a stop is requested or an overflow is
// found. In the overflow case the frame in hand is dropped and overload is set for RunStream.
void CRtspMulticastThread::DrainSession(CRtspSession& session, bool video, bool& overload) {
  const std::string& encoding = video ? m_strVideoEncoding : m_strAudioEncoding;
  std::vector<std::uint8_t> accessUnit;
  if (encoding == "H264") {
    // In single-unit mode each call to GetFrame brings one NAL unit, so the filter and the
    // delivery below work per unit instead of per access unit.
    const bool singleUnit = m_bSecondGeneration && m_bSingleUnit;
    std::unique_ptr<RtpFrame> frame = session.GetFrame(&accessUnit, singleUnit);
    while (frame && !accessUnit.empty() && !IsRequiredStop()) {
      if (session.IsOverflowed()) {
        overload = true;
        return;
      }
      m_nLastData = Tick();  // a unit the filter drops still counts as data
      if (!(video && m_bSecondGeneration && m_bIgnoreNonVcl) || PassesNonVclFilter(session.GetRecordedNalType()))
        DeliverFrame(video, accessUnit.data(), accessUnit.size(), frame->wallTime);
      frame = session.GetFrame(&accessUnit, singleUnit);
    }
    return;
  }
  while (std::unique_ptr<RtpFrame> frame = session.GetFrame(&accessUnit)) {
    if (IsRequiredStop()) return;
    m_nLastData = Tick();
    if (session.IsOverflowed()) {
      overload = true;
      return;
    }
    // Frames of another payload type in the same RTP stream are skipped, after they have counted
    // as data for the time-out.
    if (frame->payloadType != session.GetPayloadType()) continue;
    if (video) {
      if (m_bKeepSequenceHeaderRule &&
          GetKeyValueString(L"KeepSequenceHeader", m_parameters) == "true") {
        if (!KeepSequenceHeader(frame->data.data(), frame->data.size())) {
          if (m_bEndStream) return;
          continue;
        }
      } else {
        UpdateSequenceHeader(frame->data.data(), frame->data.size());
      }
    }
    DeliverFrame(video, frame->data.data(), frame->data.size(), frame->wallTime);
  }
}

// Returns true when the frame may be delivered, which needs a sequence header in this or an
// earlier frame. Headers found are stored Base64-encoded in the motion configuration, and the
// callback hears of it only when that changes something.
bool CRtspMulticastThread::KeepSequenceHeader(const std::uint8_t* bytes, std::size_t count) {
  TextMap parameters;
  m_motionConfig.GetDecodeParams(parameters, L"");
  MyCamera::Mpeg4FrameInfo info;
  MyCamera::ScanMpeg4Frame(bytes, count, info);
  const bool hasGov = (info.flags & MyCamera::kMpeg4GovSeen) != 0 && info.govOffset >= 0;
  if ((info.flags & MyCamera::kMpeg4VosSeen) != 0) {
    // The header runs up to the GOV if there is one, otherwise to the VOP. With the VOS at 0, the
    // GOV at 40 and the VOP at 48, sequence_header is 40 bytes and gov_header 8.
    const std::int32_t end = hasGov ? info.govOffset : info.vopOffset;
    if (end > info.vosOffset && static_cast<std::size_t>(end) <= count)
      parameters[L"sequence_header"] =
          Base64EncodeToWide(bytes + info.vosOffset, static_cast<std::size_t>(end - info.vosOffset));
    m_bSequenceHeaderSeen = true;
  } else if (!m_bSequenceHeaderSeen) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // The wait starts at the first frame without a header, with a negative value meaning not
    // started. Once 6 seconds have passed, the next such frame ends the stream with an error.
    if (m_nNoHeaderSince < 0) {
      m_nNoHeaderSince = now;
    } else if (now - m_nNoHeaderSince >= 6) {
      RecordError(1, -1);
      m_strErrorText = "SequenceHeader has not been received, it is re-connection. ";
      m_bEndStream = true;
    }
    return false;
  }
  if (hasGov && info.vopOffset > info.govOffset && static_cast<std::size_t>(info.vopOffset) <= count)
    parameters[L"gov_header"] =
        Base64EncodeToWide(bytes + info.govOffset, static_cast<std::size_t>(info.vopOffset - info.govOffset));
  const CMotionConfig updated(m_motionConfig, parameters);
  if (updated != m_motionConfig) {
    m_motionConfig = updated;
    if (m_pMotionCallback) m_pMotionCallback->OnAfterChangeMotionConfig(m_motionConfig);
  }
  return true;
}

// Asks the camera by HTTP on a connection of its own. A failed command gives an empty text, which
// ReadPictureSize rejects, so the stored size stays unchanged.
bool CRtspMulticastThread::QueryPictureSize() {
  const std::string request = "GET " + GetKeyValueString(L"obj_getwidth", m_parameters) +
                              " HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n" +
                              MakeBasicAuthorization() + "\r\n";
  const std::string text = SendCommand(request);
  return ReadPictureSize(text, GetKeyValueString(L"getwidth_key_start", m_parameters),
                         GetKeyValueString(L"getwidth_key_split", m_parameters),
                         GetKeyValueString(L"getwidth_key_end", m_parameters), m_nWidth, m_nHeight);
}

// Sends one HTTP request and returns the start of the reply's body, or an empty string on failure
// with the error recorded. An empty string without an error is possible too, when a 200 reply has
// no body.
std::string CRtspMulticastThread::SendCommand(const std::string& request) {
  auto socket = std::make_unique<CRtpMulticastSocket>();
  if (!socket->Create(1, 6, 0)) {
    RecordError(1, -1);
    return std::string();
  }
  {
    std::lock_guard<std::mutex> hold(m_streamLock);
    // Lets RequestStop reach this socket. The pointer does not own it and is cleared under the
    // lock before the socket is destroyed below.
    m_pCommand = socket.get();
    if (IsRequiredStop()) socket->SetStopRequested(1);
  }
  std::string body;
  const auto fail = [&](int type, int code) {
    RecordError(type, code);
    m_strErrorText = socket->m_strReason;
  };
  if (!socket->Connect(SocketWideToNarrow(m_networkConfig.GetServer()), m_networkConfig.GetPort())) {
    fail(socket->m_nErrorType != 0 ? socket->m_nErrorType.load() : 1,
         socket->m_nErrorCode != 0 ? socket->m_nErrorCode.load() : -1);
  } else {
    socket->Send(request.data(), static_cast<int>(request.size()), 0);
    const int waited = socket->WaitForResponse();
    if (waited != 0 || socket->m_nStatusCode == 0) {
      fail(1, waited != 0 ? waited : -1);
    } else if (socket->m_nStatusCode != 200) {
      fail(2, socket->m_nStatusCode);
    } else {
      // Up to 250 bytes, fewer when the reply says its body is shorter (no wait for the rest).
      std::int64_t count = static_cast<std::int64_t>(kCommandBodyLimit);
      const std::string lengthText = socket->GetHeader("content-length");
      if (!lengthText.empty()) {
        const std::int64_t length = ParsePeerLength(lengthText);
        // A Content-Length of 40 lowers count to 40; a length of 1000, a missing header or a
        // negative result leaves it at 250.
        if (length >= 0) count = std::min(count, length);
      }
      if (count > 0) {
        socket->Receive(count);
        std::lock_guard<std::recursive_mutex> hold(socket->m_lock);
        if (socket->m_pBuffer != nullptr && socket->m_nDataLength > 0)
          body.assign(socket->m_pBuffer.load(),
                      static_cast<std::size_t>(std::min<std::int64_t>(socket->m_nDataLength, count)));
      }
      m_strErrorText = socket->m_strReason;
    }
  }
  {
    std::lock_guard<std::mutex> hold(m_streamLock);
    m_pCommand = nullptr;
  }
  socket.reset();
  return body;
}

// Sends OPTIONS (step 0, if wanted) and DESCRIBE (step 1), each at most twice, and returns the
// SDP. A failed OPTIONS does not prevent DESCRIBE, whose attempts start with the error cleared;
// the error of the last attempt stays for the caller.
std::string CRtspMulticastThread::DescribeWithRetries(const std::function<bool()>& interrupted) {
  std::string sdp;
  for (int step = m_bSendOptions ? 0 : 1; step < 2; ++step) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
      const std::string request = step == 0 ? BuildOptionsRequest(std::string()) : BuildDescribeRequest();
      m_nErrorType = 0;
      m_nErrorCode = 0;
      platform::OutputDebugString("RTSP: " + MaskAuthorization(request) + "\n");
      std::string body = ParseRtspReply(request);
      if (interrupted()) return std::string();
      if (step == 1) sdp = std::move(body);
      if (m_nErrorCode == 0 || attempt + 1 == kMaxAttempts) break;
      if (m_nErrorType == 2 && m_nErrorCode == 401) {
        platform::OutputDebugString("Unauthorized -> Retry\n");
        continue;
      }
      // A wait of 0 turns the retry after 406 off, and the error then ends this step.
      if (m_nErrorType == 2 && m_nErrorCode == 406 && m_nRetryWait406 > 0) {
        platform::OutputDebugString("Not Acceptable -> Retry\n");
        // A stop ends the wait at once (the exchange it cut short is no failure).
        if (WaitStopOrTimeout(static_cast<DWORD>(m_nRetryWait406)) != platform::WAIT_TIMEOUT) {
          interrupted();
          return std::string();
        }
        continue;
      }
      char text[64];
      std::snprintf(text, sizeof text, "RTSP Failed : %d - %d\n", m_nErrorType, m_nErrorCode);
      platform::OutputDebugString(text);
      break;
    }
  }
  return sdp;
}

// Asks the ONVIF bridge for the stream address and puts it in place of the camera model's path.
// Connect has to succeed before GetStreamUri is asked, and a failure of either throws.
void CRtspMulticastThread::AskOnvifBridge() {
  if (platform::CComPtr<IOnvifBridge> made = CreateOnvifBridge()) m_onvifBridge.Reset(std::move(made));
  IOnvifBridge* const bridge = m_onvifBridge.Get();
  if (bridge == nullptr) return;  // no component: the camera model's path stays
  const auto fail = [](const wchar_t* call, HRESULT hr) {
    wchar_t text[96];
    std::swprintf(text, 96, L"ONVIF bridge %ls failed (HRESULT 0x%08X)", call, static_cast<unsigned>(hr));
    return CException_NetworkError(kRevision, kSource, __LINE__, text);
  };
  VARIANT_BOOL ok = VARIANT_FALSE;  // not examined
  HRESULT hr = bridge->Connect(platform::CBstr(m_networkConfig.GetServer()), m_networkConfig.GetPort(),
                               platform::CBstr(m_networkConfig.GetUser()),
                               platform::CBstr(m_networkConfig.GetPassword()), 0, &ok);
  if (FAILED(hr)) throw fail(L"Connect", hr);
  platform::CBstr uri;
  hr = bridge->GetStreamUri(OnvifProfileNumber(m_nQuality),
                            platform::CBstr(m_bMulticast ? L"RTP_Multicast" : L"RTP_Unicast"),
                            platform::CBstr(L"RTSP"), uri.Receive());
  if (FAILED(hr)) throw fail(L"GetStreamUri", hr);
  m_strObjectPath = SocketWideToNarrow(uri.ToWide());
}

/*
 * Runs a camera stream on a worker thread and hands its frames to the host's motion and audio
 * callbacks. ThreadMain guards RunStream, which queries and starts the camera, polls the sessions
 * until a stop or an end condition, closes them and reports the outcome. Failures travel as a type
 * and code pair kept in members, overload as a flag passed by reference. The worker alone replaces
 * the session pointers, under a lock, because RequestStop may come from another thread and wake
 * the sessions.
 */
#include "commanded/SxThread.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "net/ExceptionParse.h"
#include "net/KeyValueString.h"
#include "net/SocketHelpers.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "rtsp/GuardedCallbacks.h"
#include "rtsp/RtspMulticastThread.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

using namespace KestraLib;

namespace panasonicsx {
namespace {

const char kSource[] = "RtspMulticastThread";
const char kRevision[] = "$Rev: 227 $";
// Passed to the overload error where the other reports use __LINE__, so edits to this code do not
// move the reported number.
constexpr int kOverloadLine = 705;
constexpr std::uint64_t kIdleWait = 10;  // ms: a session without a complete frame is looked at again after this

std::uint64_t Tick() { return platform::GetTickCount64(); }

}  // namespace

CRtspMulticastThread::CRtspMulticastThread(const CNetworkConfig& network, const CMotionConfig& motion,
                                           IMotionThreadCallback* motionCallback, const CAudioConfig& audio,
                                           IAudioThreadCallback* audioCallback)
    : m_networkConfig(network),
      m_motionConfig(motion),
      m_pMotionCallback(motionCallback),
      m_audioConfig(audio),
      m_pAudioCallback(audioCallback),
      m_nDataTimeout(network.GetTimeout()) {
  const std::string format = platform::WideToUtf8(m_motionConfig.GetFormat());
  // An empty format keeps the member's initial value. The text decides later between the "H264"
  // path and the path for other formats.
  if (!format.empty()) m_strVideoFormat = format;
}

// The worker uses the members of this object, so it has to end before they are destroyed.
CRtspMulticastThread::~CRtspMulticastThread() { StopAndJoin(); }

// Base 0 lets the prefix choose the radix: "0x3E80" gives 16000, "16000" the same, and "010" is
// octal and gives 8. Text after the digits is ignored, and a number too large for strtoll
// saturates and so falls back to 8000.
unsigned CRtspMulticastThread::ParseSamplingFrequency(const std::string& text) {
  if (text.empty()) return 8000;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  // A value that gives no positive clock rate would stop every audio time: the default instead.
  if (end == text.c_str() || value <= 0 || value > 10000000) return 8000;
  return static_cast<unsigned>(value);
}

void CRtspMulticastThread::ReadCommandSet(const ParameterMap& parameters, int mediaMode) {
  // RunStream passes m_parameters itself, which needs no copy.
  if (&parameters != &m_parameters) m_parameters = parameters;
  m_nMediaMode = mediaMode;
  m_pCommands = std::make_unique<CSxCommands>(ReadSxCommandSet(m_parameters),
                                              SocketWideToNarrow(m_networkConfig.GetServer()),
                                              SocketWideToNarrow(m_networkConfig.GetUser()),
                                              SocketWideToNarrow(m_networkConfig.GetPassword()));
  // Connects the commands to the stop object that RequestStop raises, so a query without an answer
  // need not hold up a stop.
  m_pCommands->SetStop(&m_commandStop);
}

// Overwrites the pair on success too; a code of 0 means no failure to the checks that follow.
void CRtspMulticastThread::Record(const commanded::CommandError& error) {
  m_nErrorType = error.type;
  m_nErrorCode = error.code;
}

void CRtspMulticastThread::RequestStop() {
  // The stop flag rises before the sessions are woken, so a worker that wakes already finds it
  // set.
  CWorkerThread::RequestStop();
  m_commandStop.Stop();
  // CloseSessions may be emptying these pointers on the worker at the same moment.
  std::lock_guard<std::mutex> hold(m_sessionLock);
  if (m_pVideoSession) m_pVideoSession->Wake();
  if (m_pAudioSession) m_pAudioSession->Wake();
}

// Queries the camera, then for each medium opens the session before sending the start command,
// since that command names the session's client port. On false the recorded pair tells why, and
// sessions still open are left for RunStream to close.
bool CRtspMulticastThread::OpenStream() {
  const int keepBuffer = m_networkConfig.GetRtpKeepBufSize();
  const CTimeStamp start;
  for (INetworkThreadCallback* callback : {static_cast<INetworkThreadCallback*>(m_pMotionCallback),
                                           static_cast<INetworkThreadCallback*>(m_pAudioCallback)}) {
    if (!callback) continue;
    callback->OnAfterThreadStart(start);
    callback->OnEnterEnable(start);
    callback->OnEnterConnect(start);
  }
  const int port = m_networkConfig.GetPort();
  SxError error;
  SxStreamValues values;
  const bool usable = m_pCommands->QueryStreamValues(port, SocketWideToNarrow(m_networkConfig.GetServer()),
                                                     m_strVideoFormat, values, error);
  m_strUid = values.uid;
  m_strCodeIndex = values.codeIndex;
  Record(error);
  if (!usable) return false;
  CFirstSenderReport* const firstReport = m_pFirstReport ? m_pFirstReport : &m_ownFirstReport;
  const int startPort = m_networkConfig.GetUDPStartPort(), endPort = m_networkConfig.GetUDPEndPort();
  // The mode is a bit mask: 1 is video, 2 is audio, and 3 sets up both in this order.
  if ((m_nMediaMode & 1) != 0) {
    m_bMotionEnabled = true;
    const CMotionConfig sized(m_motionConfig, values.width, values.height);
    // The host hears of the picture size before the start command goes out, and only if it differs
    // from the configured one.
    if (sized != m_motionConfig) {
      m_motionConfig = sized;
      if (m_pMotionCallback) m_pMotionCallback->OnAfterChangeMotionConfig(m_motionConfig);
    }
    int clientPort = 0;
    bool opened = false;
    auto session = m_pCommands->OpenMediumSession(Medium::Video, values, startPort, endPort, 90000, keepBuffer,
                                                  firstReport, &clientPort, &opened);
    {
      // The session is opened without the lock and just the pointer is stored under it, so
      // RequestStop does not wait for the opening.
      std::lock_guard<std::mutex> hold(m_sessionLock);
      m_pVideoSession = std::move(session);
    }
    if (!opened) {
      CloseSessions();
      m_nErrorType = 1;
      m_nErrorCode = -1;
      return false;
    }
    if (m_pMotionCallback) m_pMotionCallback->OnEnterWork(CTimeStamp());
    m_pCommands->SendStartCommand(port, Medium::Video, clientPort, m_strUid, error);
    Record(error);
    if (m_nErrorCode != 0) return false;
  }
  if ((m_nMediaMode & 2) != 0) {
    m_bAudioEnabled = true;
    if (m_pAudioCallback) {
      int clientPort = 0;
      bool opened = false;  // not examined: a dead audio session ends by the data time-out
      auto session = m_pCommands->OpenMediumSession(Medium::Audio, values, startPort, endPort, m_nAudioClockRate,
                                                    keepBuffer, firstReport, &clientPort, &opened);
      {
        std::lock_guard<std::mutex> hold(m_sessionLock);
        m_pAudioSession = std::move(session);
      }
      m_pAudioCallback->OnEnterWork(CTimeStamp());
      m_pCommands->SendStartCommand(port, Medium::Audio, clientPort, m_strUid, error);
      Record(error);
      if (m_nErrorCode != 0) return false;
    }
  }
  return m_bAudioEnabled || m_bMotionEnabled;
}

void CRtspMulticastThread::CloseSessions() {
  // A closed slot is left null, so a second call skips it. The pause at the end still runs: a
  // failed video open comes here from OpenStream and again from RunStream, which makes 200 ms.
  for (auto* slot : {&m_pVideoSession, &m_pAudioSession}) {
    if (!*slot) continue;
    (*slot)->SendBye();
    // Declared before the lock guard and therefore destroyed after it: the session is torn down
    // with the lock already released.
    std::unique_ptr<CRtspSession> gone;
    std::lock_guard<std::mutex> hold(m_sessionLock);
    gone = std::move(*slot);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Drops the bytes silently if the medium is not enabled or has no callback. The binary owns a
// copy, so callers may clear their buffer afterwards.
void CRtspMulticastThread::Deliver(bool video, const std::uint8_t* bytes, std::size_t count, double wallTime) {
  if (video ? !(m_bMotionEnabled && m_pMotionCallback) : !(m_bAudioEnabled && m_pAudioCallback)) return;
  // The block carries the time of its copy, the binary the frame's own time (or the copy's
  // time, for audio of another video format than H.264).
  const CTimeStamp frameTime = wallTime > 0.0 ? ::CRtspMulticastThread::StampOf(wallTime) : CTimeStamp();
  auto binary = std::make_unique<CBinary>(
      CBinaryBlockAlloc::CreateCopy(bytes, static_cast<std::uint32_t>(count), CTimeStamp()), frameTime);
  if (video) m_pMotionCallback->OnAfterTakeMotionBinary(std::move(binary));
  else m_pAudioCallback->OnAfterTakeAudioBinary(std::move(binary));
}

// Takes frames until none is complete. The caller makes sure that the audio session exists.
void CRtspMulticastThread::DeliverAudio(bool& overload) {
  CRtspSession& session = *m_pAudioSession;
  std::vector<std::uint8_t> collected;
  while (!IsRequiredStop()) {
    if (session.IsOverflowed()) {
      overload = true;
      return;
    }
    collected.clear();  // each block holds its own frame's payloads only
    std::unique_ptr<RtpFrame> frame = session.GetFrame(nullptr, &collected);
    if (!frame) return;
    m_nLastData = Tick();
    // The video format also picks the audio source: the collected payloads with the frame's time
    // for H264, otherwise the frame's data, where 0.0 asks Deliver for the current time.
    if (m_strVideoFormat == "H264") {
      Deliver(false, collected.data(), collected.size(), frame->wallTime);
    } else {
      Deliver(false, frame->data.data(), frame->data.size(), 0.0);
    }
  }
}

void CRtspMulticastThread::DeliverVideo(bool& overload) {
  CRtspSession& session = *m_pVideoSession;
  const bool h264 = m_strVideoFormat == "H264";
  while (!IsRequiredStop()) {
    // Fresh for each frame, so the text compared below comes from this call.
    std::string sprop;
    std::unique_ptr<RtpFrame> frame = session.GetFrame(&sprop, &m_buffer);
    if (!frame) return;
    if (!h264) {
      // Set before the payload type is looked at, so frames that are not delivered still hold off
      // the data time-out.
      m_nLastData = Tick();
      if (session.IsOverflowed()) {
        overload = true;
        return;
      }
      if (frame->payloadType == 96) Deliver(true, frame->data.data(), frame->data.size(), frame->wallTime);
      continue;
    }
    // A frame that left no bytes ends this pass, and RunStream repeats its end and time-out checks
    // before the next.
    if (m_buffer.empty()) return;
    // Until the parameter sets are announced, a unit must begin with a zero byte, as an Annex B
    // start code does. One beginning with 0x65 is dropped and does not count as data.
    if (!m_bDecodeParamsSent && m_buffer.front() != 0) {
      m_buffer.clear();
      continue;
    }
    if (!sprop.empty()) {
      // The first text is kept for the whole stream and an equal one later changes nothing.
      if (m_strSprop.empty()) {
        m_strSprop = sprop;
      } else if (sprop != m_strSprop) {
        m_nErrorType = 1;  // the camera changed its parameter sets
        m_nErrorCode = -1;
        m_bEnd = true;
        m_buffer.clear();
        return;
      }
      if (!m_bDecodeParamsSent) {
        m_bDecodeParamsSent = true;
        TextMap parameters;
        // Starts from the present decode parameters and sets one entry, so the others carry over.
        // The host gets this configuration before the frame that brought it.
        m_motionConfig.GetDecodeParams(parameters, L"");
        parameters[L"sprop-parameter-sets"] = platform::Utf8ToWide(m_strSprop);
        m_motionConfig = CMotionConfig(m_motionConfig, parameters);
        if (m_pMotionCallback) m_pMotionCallback->OnAfterChangeMotionConfig(m_motionConfig);
      }
    }
    m_nLastData = Tick();
    if (session.IsOverflowed()) {
      overload = true;
      return;
    }
    Deliver(true, m_buffer.data(), m_buffer.size(), frame->wallTime);
    m_buffer.clear();
  }
}

void CRtspMulticastThread::RunStream() {
  // Builds the commands here if ReadCommandSet has not been called before the thread runs.
  if (!m_pCommands) ReadCommandSet(m_parameters, m_nMediaMode);
  m_bClearSpool = strcasecmp(GetKeyValueString(L"ClearSpoolAfterTakeAudioBinary", m_parameters).c_str(), "true") == 0;
  (void)m_bClearSpool;  // read as the model gives it; every audio block holds its own frame only
  m_nAudioClockRate = ParseSamplingFrequency(GetKeyValueString(L"AudioSamplingFreq", m_parameters));
  m_bEnd = false;
  m_bDecodeParamsSent = false;
  m_strSprop.clear();
  m_buffer.clear();
  bool overload = false;
  const bool opened = OpenStream();
  if (!opened && IsRequiredStop()) {
    // The host's stop cut the open short: no failure of the camera.
    m_nErrorType = 0;
    m_nErrorCode = 0;
  }
  if (opened) {
    // Seconds to milliseconds, with a negative setting taken as 0: 5 gives 5000, so a gap of 5000
    // ms is still accepted and 5001 ends the stream.
    const std::uint64_t dataTimeout = static_cast<std::uint64_t>(std::max(m_nDataTimeout, 0)) * 1000;
    // Counted from here, so the time spent on queries and start commands is not charged to the
    // stream.
    m_nLastData = Tick();
    // Plain pointers suffice, since this thread alone empties the slots and does so after the
    // loop.
    CRtspSession* const video = m_pVideoSession.get();
    CRtspSession* const audio = m_pAudioSession.get();
    while (!IsRequiredStop()) {
      if (video) {
        if (video->IsByeReceived()) {
          m_nErrorType = 2, m_nErrorCode = -1;
          break;
        }
        // No break yet: a goodbye on the audio session is still looked at, and its error would
        // take precedence over the overload.
        if (video->IsOverflowed()) overload = true;
      }
      if (audio) {
        if (audio->IsByeReceived()) {
          m_nErrorType = 2, m_nErrorCode = -1;
          break;
        }
        if (audio->IsOverflowed()) {
          overload = true;
          break;
        }
      }
      if (overload) break;
      if ((video && video->IsClockChanged()) || (audio && audio->IsClockChanged())) {
        m_nErrorType = 2, m_nErrorCode = 15;
        break;
      }
      if (Tick() - m_nLastData > dataTimeout) {
        m_nErrorType = 1, m_nErrorCode = 258;
        break;
      }
      if (audio) {
        DeliverAudio(overload);
        if (overload) break;
      }
      if (video) {
        DeliverVideo(overload);
        if (overload || m_bEnd) break;
      }
      // Until a frame is complete, an end flag rises or a stop comes, at most the idle wait.
      if (video) video->WaitForFrame(kIdleWait);
      else if (audio) audio->WaitForFrame(kIdleWait);
      else WaitStopOrTimeout(kIdleWait);
    }
  }
  // Reached after a failed open as well. The sessions are gone before the host is told of the end.
  CloseSessions();
  std::unique_ptr<CException> error;
  // A recorded error wins over an overload. With neither, the pointer stays null and the end is
  // reported without an error, as after a plain stop.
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
  const auto abandon = [this] {
    try {
      CloseSessions();
    } catch (...) {
      // If closing throws, the sessions are dropped without another goodbye. Unwinding has
      // released the lock by now, so taking it again cannot deadlock.
      std::lock_guard<std::mutex> hold(m_sessionLock);
      m_pVideoSession.reset();
      m_pAudioSession.reset();
    }
  };
  rtsp::RunGuardedStream(
      m_pMotionCallback, m_pAudioCallback, kRevision, kSource, __LINE__,
      [this] {
        RunStream();
      },
      abandon, [this](const std::exception* error) { ReportEnd(error); });
}

}  // namespace panasonicsx

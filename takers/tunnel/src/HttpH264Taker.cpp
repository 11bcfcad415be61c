/*
 * Pulls a live H.264 or audio stream over a plain HTTP GET and hands it on as timed binaries.
 * CBinaryTakerLive::Start builds a CRtspMotionAudioThread, whose SetKeyValues creates one combined
 * worker or separate video and audio workers, and whose Start launches them. Each worker opens a
 * CRtpOverHttpSocket, sends the request and loops in Stream. The socket's receive side cuts the
 * bytes into parts with its reader and queues them; Stream pops them and passes them to a
 * callback. The two sides share the queue under m_queueLock, plus the end and error marks, while
 * m_socketLock guards the socket pointer against a concurrent RequestStop.
 */
#include "tunnel/HttpH264Taker.h"

#include "KestraLib/Exception.h"
#include "KestraLib/TimeStamp.h"
#include "media/base64.h"
#include "media/h264.h"
#include "net/ExceptionParse.h"
#include "net/SocketHelpers.h"
#include "platform/tick.h"
#include "rtsp/RtspMotionAudioThread.h"

#include <sys/socket.h>
#include <strings.h>

#include <chrono>
#include <thread>
#include <vector>

namespace httph264 {
namespace {

// Bytes of queued parts allowed when the network configuration gives 0 or less.
constexpr std::int64_t kDefaultKeepBuffer = 10485760;
constexpr int kReceiveChunk = 65536;
// Caps one notification at 101 * 65536 = 6619136 bytes, so a fast peer cannot hold the handler in
// its loop without end.
constexpr int kReadsPerNotification = 101;
constexpr char kThreadSource[] = "RtspOverHttpThread";
constexpr char kTakerSource[] = "BinaryTakerLive";
constexpr char kTakerRevision[] = "$Rev: 171 $";
constexpr int kLineMotionAudio = 98, kLineMotion = 70, kLineAudio = 124, kLineImage = 139, kLineCheck = 132;

std::string Narrow(const std::wstring& text) { return KestraLib::WideToNarrow(text); }

}  // namespace

// The entries are static, so the returned reference stays valid. Run puts errorLine into an
// ordinary failure and overloadLine into an overflow.
const CLineRevision& RevisionOf(StreamKind kind) {
  static const CLineRevision multipart{"$Rev: 3506 $", 528, 532};
  static const CLineRevision bare{"$Rev: 2641 $", 527, 531};
  return kind == StreamKind::kMultipart ? multipart : bare;
}

// --- the socket -------------------------------------------------------------------------------

CRtpOverHttpSocket::CRtpOverHttpSocket(StreamKind kind, std::int64_t keepBufferLimit, CPartReader::Clock clock)
    : m_nKeepBufferLimit(keepBufferLimit) {
  if (kind == StreamKind::kMultipart)
    m_reader = std::make_unique<CMultipartH264Reader>(std::move(clock));
  else
    m_reader = std::make_unique<CH264StreamReader>(std::move(clock));
}

CRtpOverHttpSocket::~CRtpOverHttpSocket() {
  // The receive thread ends before the reader and the queue go.
  Close();
}

void CRtpOverHttpSocket::Feed(const std::uint8_t* bytes, std::size_t length) {
  // A reader error is final for this socket: later bytes are dropped, and the parts queued before
  // it can still be popped.
  if (m_nReaderErrorCode != 0) return;
  m_reader->Append(bytes, length);
  bool queued = false;
  // One append can complete several parts or none. The lock is taken per part, so parsing does not
  // hold up PopPart.
  for (;;) {
    auto part = std::make_unique<StreamPart>();
    if (!m_reader->Next(*part)) break;
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_queue.push_back(std::move(part));
    queued = true;
  }
  if (m_reader->ErrorCode() != 0) {
    // The type is stored before the code because the code is what WaitForPart and Stream test;
    // whoever acts on a non-zero code then looks up the type.
    m_nReaderErrorType = m_reader->ErrorType();
    m_nReaderErrorCode = m_reader->ErrorCode();
    // Nothing may have been queued, but a waiting worker must still wake to see the error.
    queued = true;
  }
  if (queued) Waits().Notify();
}

void CRtpOverHttpSocket::OnReceive(int) {
  // The first notification after SetResponseReady(0) belongs to the reply header; later ones carry
  // body bytes. The mark is set even if no usable header was read, so that WaitForResponse is
  // released and Run can judge by m_nStatusCode.
  if (!m_bResponseReady) {
    ReadHttpResponseHeader();
    SetResponseReady(1);
    // The body bytes that came with the header are the stream's first.
    std::lock_guard<std::recursive_mutex> hold(m_bufferLock);
    if (m_nStatusCode == 200 && m_pBuffer != nullptr && m_nDataLength > 0) {
      const int held = m_nDataLength;
      // Cleared before feeding, so the same bytes are not taken as stream data twice.
      m_nDataLength = 0;
      Feed(reinterpret_cast<const std::uint8_t*>(m_pBuffer.load()), static_cast<std::size_t>(held));
    }
    return;
  }
  // The body of a refused request is not stream data and must not reach the reader.
  if (m_nStatusCode != 200) return;
  std::vector<std::uint8_t> chunk(kReceiveChunk);
  for (int i = 0; i < kReadsPerNotification && !m_bClosing && m_nReaderErrorCode == 0; ++i) {
    const int got = Recv(reinterpret_cast<char*>(chunk.data()), kReceiveChunk, 0);
    // Zero is the peer's orderly end and has to be marked, or the worker would wait until its
    // timeout. A negative result just ends this round.
    if (got == 0) {
      m_bEnded = 1;
      Waits().Notify();
      break;
    }
    if (got < 0) break;
    Feed(chunk.data(), static_cast<std::size_t>(got));
  }
}

void CRtpOverHttpSocket::OnClose(int) {
  // What the peer sent before its end is still read.
  if (m_bResponseReady && m_nStatusCode == 200) {
    std::vector<std::uint8_t> chunk(kReceiveChunk);
    for (int i = 0; i < kReadsPerNotification && !m_bClosing && m_nReaderErrorCode == 0; ++i) {
      const int got = Recv(reinterpret_cast<char*>(chunk.data()), kReceiveChunk, 0);
      if (got <= 0) break;
      Feed(chunk.data(), static_cast<std::size_t>(got));
    }
  }
  // Set after the last bytes are fed, because Stream treats the mark as the end once the queue
  // gives nothing.
  m_bEnded = 1;
  Waits().Notify();
}

void CRtpOverHttpSocket::OnSend(int) {}

// Takes the oldest part, or null when none is queued. The whole backlog is measured first, this
// part included, and the overflow mark is not cleared here, so the caller must test IsOverflowed
// before using the result.
std::unique_ptr<StreamPart> CRtpOverHttpSocket::PopPart() {
  std::lock_guard<std::mutex> hold(m_queueLock);
  std::int64_t sum = 0;
  for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
    sum += static_cast<std::int64_t>((*it)->data.size());
    // Exactly the limit is still allowed. With a limit of 10 and three parts of 4 bytes the sum
    // runs 4, 8, 12, and the third step sets the mark.
    if (sum > m_nKeepBufferLimit) {
      m_bOverflow = 1;
      break;
    }
  }
  if (m_queue.empty()) return nullptr;
  std::unique_ptr<StreamPart> part = std::move(m_queue.front());
  m_queue.pop_front();
  return part;
}

// Returns on a part, a stop, an end, an error or the deadline without saying which; Stream goes
// round its loop and finds out.
void CRtpOverHttpSocket::WaitForPart(std::uint64_t deadline) {
  Waits().WaitUntil(
      [this] {
        // These marks are tested before the queue lock is taken, so a stop or failure ends the
        // wait without touching the queue.
        if (m_bStopRequested || m_bEnded || m_nReaderErrorCode != 0 || m_nErrorCode != 0) return true;
        std::lock_guard<std::mutex> hold(m_queueLock);
        return !m_queue.empty();
      },
      deadline);
}

// --- the stream worker ------------------------------------------------------------------------

CRtspOverHttpThread::CRtspOverHttpThread(StreamKind kind, const KestraLib::CNetworkConfig& network,
                                         const KestraLib::CMotionConfig& motion,
                                         KestraLib::IMotionThreadCallback* motionCallback,
                                         const KestraLib::CAudioConfig& audio,
                                         KestraLib::IAudioThreadCallback* audioCallback)
    : m_kind(kind), m_network(network), m_motion(motion), m_pMotionCallback(motionCallback), m_audio(audio),
      m_pAudioCallback(audioCallback) {}

// The join has to come first: the thread uses this object's members until Run returns.
CRtspOverHttpThread::~CRtspOverHttpThread() { StopAndJoin(); }

// Must run before the thread starts, since Run picks its path from these values. Bit 1 of
// mediaMode means video and 2 means audio; a missing key gives an empty path.
void CRtspOverHttpThread::SetKeyValues(const OptionMap& options, int mediaMode) {
  m_options = options;
  m_nMediaMode = mediaMode;
  const auto text = [&](const wchar_t* key) {
    const auto found = m_options.find(key);
    return found == m_options.end() ? std::string() : Narrow(found->second);
  };
  m_strVideoPath = text(L"videoUrl");
  m_strAudioPath = text(L"audioUrl");
  // "overhttp" is read, and the connection always goes to the configured port.
  (void)text(L"overhttp");
  m_bOverHttp = true;
}

// The base is told first, then the socket if there is one. Run creates the socket under the same
// lock and checks IsRequiredStop there, so a stop that arrives before the socket exists is passed
// on to it.
void CRtspOverHttpThread::RequestStop() {
  KestraLib::CWorkerThread::RequestStop();
  std::lock_guard<std::mutex> hold(m_socketLock);
  if (m_pSocket) m_pSocket->SetStopRequested(1);
}

// Needs m_strPath, which Run sets beforehand. Credentials go out with the first request instead of
// after a challenge: user "a" with password "b" becomes "a:b" and is sent as "YTpi".
std::string CRtspOverHttpThread::BuildRequest() const {
  const std::string credentials = Narrow(m_network.GetUser()) + ":" + Narrow(m_network.GetPassword());
  std::string request = "GET " + m_strPath + " HTTP/1.1\r\n";
  request += "x-sessioncookie: " + m_strCookie + "\r\n";
  request += "User-Agent: " + m_strUserAgent + "\r\n";
  request += "Host: " + Narrow(m_network.GetServer()) + "\r\n";
  request += "Connection: Keep-Alive\r\nCache-Control: no-cache\r\n";
  request += "Authorization: Basic " +
             Base64Encode(reinterpret_cast<const std::uint8_t*>(credentials.data()), credentials.size()) + "\r\n";
  request += "\r\n";
  return request;
}

// With an error each callback gets OnBeforeThreadStop alone. Without one it gets OnEnterCleanup,
// then OnEnterDisable if the worker was switched off through m_bDisabled, otherwise
// OnBeforeThreadStop with null.
void CRtspOverHttpThread::ReportEnd(const std::exception* error) {
  const KestraLib::CTimeStamp now;
  KestraLib::INetworkThreadCallback* callbacks[2] = {m_pMotionCallback, m_pAudioCallback};
  for (KestraLib::INetworkThreadCallback* callback : callbacks) {
    if (callback == nullptr) continue;
    if (error != nullptr) {
      callback->OnBeforeThreadStop(now, error);
      continue;
    }
    callback->OnEnterCleanup(now);
    if (m_bDisabled)
      callback->OnEnterDisable(now);
    else
      callback->OnBeforeThreadStop(now, nullptr);
  }
}

// The bytes are copied into a new block whose ownership goes to the callback, so the part can be
// freed afterwards. The callback for the chosen kind must not be null; Run checks that before it
// calls Stream.
void CRtspOverHttpThread::Deliver(StreamPart& part, bool video) {
  const KestraLib::CTimeStamp time(part.seconds, part.milliseconds);
  auto binary = std::make_unique<KestraLib::CBinary>(KestraLib::CBinaryBlockAlloc::CreateCopy(
      part.data.data(), static_cast<std::uint32_t>(part.data.size()), time));
  if (video)
    m_pMotionCallback->OnAfterTakeMotionBinary(std::move(binary));
  else
    m_pAudioCallback->OnAfterTakeAudioBinary(std::move(binary));
}

// Returns true only for an overflow. False means a stop, or a failure left in m_nErrorType and
// m_nErrorCode for Run to turn into an exception.
bool CRtspOverHttpThread::Stream(bool video) {
  CRtpOverHttpSocket& socket = *m_pSocket;
  std::uint64_t lastPart = platform::GetTickCount64();
  for (;;) {
    if (IsRequiredStop()) return false;
    std::unique_ptr<StreamPart> part = socket.PopPart();
    // Tested before the popped part is used: on overflow that part is discarded and the run ends.
    if (socket.IsOverflowed()) return true;
    // Releases CRtspMotionAudioThread::Start, which polls this mark before it goes on to the audio
    // worker.
    m_bStarted = 1;
    if (!part) {
      // Errors and ends are looked at only when no part was popped, so what was queued earlier is
      // delivered first.
      if (socket.ReaderErrorCode() != 0) {
        m_nErrorType = socket.ReaderErrorType();
        m_nErrorCode = socket.ReaderErrorCode();
        return false;
      }
      if (socket.IsEnded() || socket.m_nErrorCode != 0) {
        m_nErrorType = 1;
        m_nErrorCode = -1;
        return false;
      }
      // The timeout counts from the last part, not from the start of the stream. With a last part
      // at tick 5000 and a timeout of 10000, the run fails at tick 15000 unless another part
      // comes.
      const std::uint64_t deadline = lastPart + socket.m_nTimeout;
      if (platform::GetTickCount64() >= deadline) {
        m_nErrorType = 1;
        // 258 is this worker's code for a wait that ran out; Run looks for it when it decides
        // whether a stop excuses the failure.
        m_nErrorCode = 258;
        return false;
      }
      socket.WaitForPart(deadline);
      continue;
    }
    lastPart = platform::GetTickCount64();
    if (video) {
      std::string sprop;
      BuildSpropFromAccessUnit(part->data.data(), part->data.size(), sprop);
      // Access units without parameter sets leave the string empty and are delivered with no
      // check.
      if (!sprop.empty()) {
        // The first parameter sets of a run are merged into the decode parameters, and the new
        // configuration is announced before the part itself is delivered, so the receiver knows it
        // ahead of the data.
        if (m_strSprop.empty()) {
          m_strSprop = sprop;
          std::map<std::wstring, std::wstring> parameters;
          m_motion.GetDecodeParams(parameters, L"");
          parameters[L"sprop-parameter-sets"] = KestraLib::NarrowToWide(sprop);
          m_motion = KestraLib::CMotionConfig(m_motion, parameters);
          m_pMotionCallback->OnAfterChangeMotionConfig(m_motion);
        } else if (sprop != m_strSprop) {
          m_nErrorType = 1;
          m_nErrorCode = -1;
          return false;
        }
      }
    }
    Deliver(*part, video);
  }
}

// Makes one connection attempt and reports one end; there is no retry here. Each failure leaves a
// type and code, and the exception is built from them only after the socket is gone.
void CRtspOverHttpThread::Run() {
  const KestraLib::CTimeStamp start;
  KestraLib::INetworkThreadCallback* callbacks[2] = {m_pMotionCallback, m_pAudioCallback};
  for (KestraLib::INetworkThreadCallback* callback : callbacks) {
    if (callback == nullptr) continue;
    callback->OnAfterThreadStart(start);
    callback->OnEnterEnable(start);
    callback->OnEnterConnect(start);
  }
  m_nErrorType = 0;
  m_nErrorCode = 0;
  m_strReason.clear();
  m_strSprop.clear();
  // Modes 1 and 3 have the video bit and take the video path; mode 2 takes the audio path.
  m_strPath = (m_nMediaMode & 1) ? m_strVideoPath : m_strAudioPath;

  const std::int64_t keep = m_network.GetRtpKeepBufSize() > 0 ? m_network.GetRtpKeepBufSize() : kDefaultKeepBuffer;
  {
    // The lock covers creation only. Holding it while streaming would block RequestStop for the
    // whole run.
    std::lock_guard<std::mutex> hold(m_socketLock);
    m_pSocket = std::make_unique<CRtpOverHttpSocket>(m_kind, keep, m_clock);
    if (IsRequiredStop()) m_pSocket->SetStopRequested(1);
  }
  CRtpOverHttpSocket& socket = *m_pSocket;
  bool overflow = false;
  bool streamed = false;
  if (!socket.Create(1, 6, 0)) {
    m_nErrorType = 1;
    m_nErrorCode = -1;
  } else {
    // Asked for before Connect, because TCP settles its window scale during the handshake and a
    // later change could not make full use of the buffer.
    const int size = 1048576;
    platform::setsockopt(socket.m_hSocket.load(), SOL_SOCKET, SO_RCVBUF, &size,
                         sizeof size);
    if (!socket.Connect(Narrow(m_network.GetServer()), m_network.GetPort())) {
      m_nErrorType = socket.m_nErrorType;
      m_nErrorCode = socket.m_nErrorCode != 0 ? socket.m_nErrorCode.load() : -1;
    } else {
      // Cleared before sending, so that a quick reply is not missed and OnReceive takes the next
      // bytes as a header.
      socket.SetResponseReady(0);
      const std::string request = BuildRequest();
      const int sent = socket.Send(request.data(), static_cast<int>(request.size()), 0);
      // A short send skips the wait, since no reply can be expected to half a request.
      const int waited = sent == static_cast<int>(request.size()) ? socket.WaitForResponse() : -1;
      if (sent != static_cast<int>(request.size())) {
        m_nErrorType = socket.m_nErrorType != 0 ? socket.m_nErrorType.load() : 1;
        m_nErrorCode = socket.m_nErrorCode != 0 ? socket.m_nErrorCode.load() : -1;
      } else if (socket.m_nStatusCode == 0) {
        m_nErrorType = 1;
        m_nErrorCode = waited != 0 ? waited : (socket.m_nErrorCode != 0 ? socket.m_nErrorCode.load() : 258);
      } else if (socket.m_nStatusCode != 200) {
        // An HTTP refusal has type 2 and the status as its code, so a 404 is reported as type 2,
        // code 404, with the server's reason text.
        m_nErrorType = 2;
        m_nErrorCode = socket.m_nStatusCode;
        m_strReason = socket.m_strReason;
      } else {
        streamed = true;
        const bool video = (m_nMediaMode & 1) != 0;
        if (video ? m_pMotionCallback != nullptr : m_pAudioCallback != nullptr) {
          if (video)
            m_pMotionCallback->OnEnterWork(KestraLib::CTimeStamp());
          else
            m_pAudioCallback->OnEnterWork(KestraLib::CTimeStamp());
          overflow = Stream(video);
        }
      }
    }
  }
  {
    // Resetting under the lock means RequestStop finds either a live socket or null. The local
    // reference to the socket must not be used from here on.
    std::lock_guard<std::mutex> hold(m_socketLock);
    try {
      m_pSocket.reset();
    } catch (...) {
    }
  }
  // A stop is no error.
  if (IsRequiredStop() && (streamed || m_nErrorCode == 258)) {
    m_nErrorCode = 0;
    overflow = false;
  }
  // Runs that never reached Stream must set the mark too, or the polling Start would not return.
  m_bStarted = 1;
  WaitStopOrTimeout(100);
  const CLineRevision& revision = RevisionOf(m_kind);
  std::unique_ptr<KestraLib::CException> error;
  // An error code takes precedence over an overflow. With neither, the pointer stays null and
  // ReportEnd follows its normal path.
  if (m_nErrorCode != 0)
    error = CExceptionParse::CreateException(m_nErrorType, m_nErrorCode, KestraLib::NarrowToWide(m_strReason),
                                             kThreadSource, revision.revision, revision.errorLine);
  else if (overflow)
    error = std::make_unique<KestraLib::CException_SystemOverloadError>(revision.revision, kThreadSource,
                                                                        revision.overloadLine, L"");
  ReportEnd(error.get());
}

void CRtspOverHttpThread::ThreadMain() {
  try {
    Run();
  } catch (const std::exception& caught) {
    // An unexpected failure ends the run: the marks are set and each callback hears of it once.
    {
      std::lock_guard<std::mutex> hold(m_socketLock);
      m_pSocket.reset();
    }
    // Set before m_bStarted, because Start reads m_bFailed as soon as it sees m_bStarted. An
    // ordinary network error does not come here: it reaches the callbacks through Run and leaves
    // m_bFailed unset.
    m_bFailed = 1;
    m_bStarted = 1;
    ReportEnd(&caught);
  }
}

// --- the acquisition --------------------------------------------------------------------------

CRtspMotionAudioThread::CRtspMotionAudioThread(StreamKind kind, const KestraLib::CNetworkConfig& network,
                                               const KestraLib::CMotionConfig& motion,
                                               KestraLib::IMotionThreadCallback* motionCallback,
                                               const KestraLib::CAudioConfig& audio,
                                               KestraLib::IAudioThreadCallback* audioCallback, bool motionEnabled,
                                               bool audioEnabled)
    : m_kind(kind), m_network(network), m_motion(motion), m_pMotionCallback(motionCallback), m_audio(audio),
      m_pAudioCallback(audioCallback), m_bMotionEnabled(motionEnabled), m_bAudioEnabled(audioEnabled) {}

CRtspMotionAudioThread::~CRtspMotionAudioThread() {
  // Each worker's destructor stops and joins it.
  m_pVideo.reset();
  m_pAudio.reset();
  m_pCombined.reset();
}

// The side that is not wanted gets a null callback, which the worker skips. The result is
// configured but not yet started.
std::unique_ptr<CRtspOverHttpThread> CRtspMotionAudioThread::Make(bool video, bool audio, int mode) const {
  auto worker = std::make_unique<CRtspOverHttpThread>(m_kind, m_network, m_motion, video ? m_pMotionCallback : nullptr,
                                                      m_audio, audio ? m_pAudioCallback : nullptr);
  worker->SetKeyValues(m_options, mode);
  return worker;
}

// Builds the workers, so it must come before Start, which launches whatever it finds in the three
// slots.
void CRtspMotionAudioThread::SetKeyValues(const CRtspOverHttpThread::OptionMap& options) {
  m_options = options;
  const auto split = m_options.find(L"SplitAudioVideo");
  // Splitting is the default. Only "False" in any letter case turns it off; a missing key, "0" or
  // an empty value keeps separate connections.
  m_bSplit = split == m_options.end() || strcasecmp(Narrow(split->second).c_str(), "False") != 0;
  if (m_bSplit) {
    if (m_bMotionEnabled && m_pMotionCallback) m_pVideo = Make(true, false, 1);
    if (m_bAudioEnabled && m_pAudioCallback) m_pAudio = Make(false, true, 2);
  } else {
    m_pCombined = Make(m_pMotionCallback != nullptr, m_pAudioCallback != nullptr,
                       m_pMotionCallback != nullptr ? 3 : 2);
  }
}

// Video goes first, and audio waits until the video worker has marked itself started or failed.
// The combined and audio workers are launched without such a wait.
void CRtspMotionAudioThread::Start() {
  if (m_pCombined) m_pCombined->Start();
  if (m_pVideo) {
    m_pVideo->Start();
    while (!m_pVideo->m_bStarted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (m_pVideo->m_bFailed) {
      // The thread is let finish, its ReportEnd included, before the exception leaves; the audio
      // worker is then not started.
      m_pVideo->BlockWhileRunning(KestraLib::INFINITE);
      throw KestraLib::CException_NetworkError(kTakerRevision, kTakerSource, kLineMotionAudio,
                                               L"The video worker failed");
    }
  }
  if (m_pAudio) m_pAudio->Start();
}

// Only asks; use BlockWhileRunning to wait for the threads to end.
void CRtspMotionAudioThread::RequestStop() {
  for (auto* worker : {m_pCombined.get(), m_pVideo.get(), m_pAudio.get()})
    if (worker) worker->RequestStop();
}

bool CRtspMotionAudioThread::IsRunning() const {
  for (auto* worker : {m_pCombined.get(), m_pVideo.get(), m_pAudio.get()})
    if (worker && worker->IsRunning()) return true;
  return false;
}

// Each worker gets the full time in turn, so 1000 with separate video and audio workers can take
// up to 2000.
void CRtspMotionAudioThread::BlockWhileRunning(KestraLib::DWORD milliseconds) {
  for (auto* worker : {m_pCombined.get(), m_pVideo.get(), m_pAudio.get()})
    if (worker) worker->BlockWhileRunning(milliseconds);
}

void CRtspMotionAudioThread::Replace(std::unique_ptr<CRtspOverHttpThread>& slot, bool video) {
  // The old worker is stopped and joined before its successor exists, so the two cannot call the
  // same callback at once. The caller blocks for that long.
  slot.reset();
  slot = Make(video, !video, video ? 1 : 2);
  slot->Start();
}

// Works only with separate workers and a motion callback, otherwise it does nothing. Enabling
// restarts the worker even if one is running.
void CRtspMotionAudioThread::RequestMotionEnable(bool enable) {
  if (!m_bSplit || m_pMotionCallback == nullptr) return;
  if (enable) {
    Replace(m_pVideo, true);
  } else if (m_pVideo) {
    // Set before the stop, so that ReportEnd already sees it and tells the callback of a disable.
    // The stopped worker stays in its slot until it is replaced.
    m_pVideo->m_bDisabled = 1;
    m_pVideo->RequestStop();
  }
}

void CRtspMotionAudioThread::RequestAudioEnable(bool enable) {
  if (!m_bSplit || m_pAudioCallback == nullptr) return;
  if (enable) {
    Replace(m_pAudio, false);
  } else if (m_pAudio) {
    // Same order as for motion: the mark first, then the stop.
    m_pAudio->m_bDisabled = 1;
    m_pAudio->RequestStop();
  }
}

// --- the taker object -------------------------------------------------------------------------

std::unique_ptr<CRtspMotionAudioThread> CBinaryTakerLive::Start(KestraLib::IMotionThreadCallback* motionCallback,
                                                                bool motionEnabled,
                                                                KestraLib::IAudioThreadCallback* audioCallback,
                                                                bool audioEnabled, int line) {
  const std::wstring format = m_motion.GetFormat();
  // The format matters only when motion is wanted, so an audio-only start passes with any motion
  // format. The line tells which entry point was called.
  if (motionCallback != nullptr && format != L"H264") throw MakeNonSupportFuncError(kTakerSource, kTakerRevision, line);
  auto made = std::make_unique<CRtspMotionAudioThread>(m_kind, m_network, m_motion, motionCallback, m_audio,
                                                       audioCallback, motionEnabled, audioEnabled);
  // Creates the workers that the next call launches. If that call throws, the new object is
  // destroyed and its workers are joined.
  made->SetKeyValues(m_parameters);
  made->Start();
  return made;
}

void CBinaryTakerLive::StartMotionAudioThread(std::unique_ptr<KestraLib::IMotionAudioThread>& thread,
                                              KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                                              KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled) {
  auto made = Start(motionCallback, motionEnabled, audioCallback, audioEnabled, kLineMotionAudio);
  // Assigned only after a successful start, so an exception leaves the caller's pointer as it was.
  thread = std::move(made);
}

void CBinaryTakerLive::StartMotionThread(std::unique_ptr<KestraLib::IThread>& thread,
                                         KestraLib::IMotionThreadCallback* callback) {
  auto made = Start(callback, true, nullptr, false, kLineMotion);
  thread = std::move(made);
}

void CBinaryTakerLive::StartAudioThread(std::unique_ptr<KestraLib::IThread>& thread,
                                        KestraLib::IAudioThreadCallback* callback) {
  auto made = Start(nullptr, false, callback, true, kLineAudio);
  thread = std::move(made);
}

std::unique_ptr<KestraLib::IBinaryBlock> CBinaryTakerLive::TakeImage() {
  throw MakeNonSupportFuncError(kTakerSource, kTakerRevision, kLineImage);
}

bool CBinaryTakerLive::Check() { throw MakeNonSupportFuncError(kTakerSource, kTakerRevision, kLineCheck); }

// Must precede the Start methods, which build their workers from the values stored here.
void CBinaryTakerLive::Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet&, const DependMap&,
                                  const void*, const KestraLib::CNetworkConfig& network,
                                  const KestraLib::CMotionConfig& motion, const KestraLib::CImageConfig&,
                                  const KestraLib::CAudioConfig& audio) {
  // The caller may pass this object's own map, which then needs no copy.
  if (&parameters != &m_parameters) m_parameters = parameters;
  m_network = network;
  m_motion = motion;
  m_audio = audio;
  // Scaled by 1000, so a configured 10 becomes 10000.
  ModuleSocketTimeout = network.GetTimeout() * 1000;
}

}  // namespace httph264

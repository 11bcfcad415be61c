/*
 * Runs a camera's audio upload on its own worker thread: the host queues audio blocks, and a send
 * loop takes them out and passes them to the camera-specific send code. ThreadMain opens the
 * session, runs the loop, closes the session and tells the callback how it ended. One lock guards
 * the block queue together with the boundary, session and held reply bytes that a socket's receive
 * thread passes to the send loop; a second lock guards the sockets a stop must interrupt. Errors
 * collect in one type and code pair, and the loop ends once a type is set. CBinarySender keeps the
 * settings and starts such threads through a maker function.
 */
#include "httpaudioout/HttpAudioOutThread.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "KestraLib/TimeStamp.h"
#include "net/ExceptionParse.h"
#include "net/SocketHelpers.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "platform/trace.h"

#include <poll.h>

#include <algorithm>
#include <climits>

using namespace KestraLib;

class CHttpAudioOutThread::CWorker final : public CWorkerThread {
 public:
  explicit CWorker(CHttpAudioOutThread& owner) : m_owner(owner) {}
  // Joins here because ThreadMain is overridden in this class; in the base destructor the override
  // would already be gone while the thread might still run.
  ~CWorker() override { StopAndJoin(); }
  using CWorkerThread::StopAndJoin;
  using CWorkerThread::WaitStopOrTimeout;

 protected:
  void ThreadMain() override { m_owner.Procedure(); }

 private:
  CHttpAudioOutThread& m_owner;
};

CHttpAudioOutThread::CHttpAudioOutThread(const audioout::CBuildInfo& build, const CNetworkConfig& network,
                                         const CAudioOutConfig& audioOut, INetworkThreadCallback* callback)
    : m_build(build),
      m_networkConfig(network),
      m_audioOutConfig(audioOut),
      m_pCallback(callback),
      m_worker(std::make_unique<CWorker>(*this)) {
  ModuleSocketTimeout = network.GetTimeout() * 1000;
  // 0x0202 asks for Winsock 2.2. Each successful startup needs its own cleanup, which the
  // destructor makes after the thread is joined, so no send runs past it.
  platform::WSAStartup(0x0202, nullptr);
}

CHttpAudioOutThread::~CHttpAudioOutThread() {
  StopAndJoin();
  platform::WSACleanup();
}

void CHttpAudioOutThread::StopAndJoin() noexcept {
  // RequestStop uses m_worker without a check, so the null case has to end here.
  if (!m_worker) return;
  // The stop event first, as RequestStop does: a send or wait that a socket's stop cuts short
  // must already see the stop, or it is reported as the camera's failure.
  RequestStop();
  m_worker->StopAndJoin();
}

void CHttpAudioOutThread::RequestStop() {
  m_worker->RequestStop();
  {
    // The flag is set under the lock that WaitForBlock holds while testing its condition, so a
    // stop cannot fall between the test and the wait and be missed.
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_bWake = true;
  }
  m_queued.notify_all();
  // The stop functions run with m_watchLock held, so Unwatch cannot remove an entry during the
  // walk. For the same reason a stop function must not call Unwatch: the mutex is not recursive.
  std::lock_guard<std::mutex> lock(m_watchLock);
  m_bStopping = true;
  for (const CWatched& w : m_watched) w.stop();
}

bool CHttpAudioOutThread::IsRequiredStop() const { return m_worker->IsRequiredStop(); }

void CHttpAudioOutThread::BlockWhileRunning(DWORD milliseconds) {
  try {
    m_worker->BlockWhileRunning(milliseconds);
  } catch (const CExceptionWindowsApi& e) {
    // Thrown again with the same error code but with the source, line and revision of the build in
    // use, so the host sees that build's position. Start does the same for its failures.
    throw CExceptionWindowsApi(static_cast<std::uint32_t>(e.GetErrorCode()), audioout::kSource, m_build.waitLine,
                               m_build.revision);
  }
}

bool CHttpAudioOutThread::IsRunning() const { return m_worker->IsRunning(); }

// Takes ownership in every case. Null blocks, and those with no data or zero size, are dropped
// here, which is why DataOf and SizeOf can use a queued block without checks.
void CHttpAudioOutThread::PutAudio(std::unique_ptr<CBlockHandle> block) {
  if (!block) return;
  const IBinaryBlock* data = block->GetBlock();
  if (data != nullptr && data->GetSize() > 0 && data->GetData() != nullptr) {
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      m_queue.push_back(std::move(block));
    }
    m_queued.notify_one();
    return;
  }
  block.reset();
}

void CHttpAudioOutThread::Start() {
  try {
    m_worker->Start();
  } catch (const CException_FatalSystemError& e) {
    const std::wstring message = e.GetWideMessage();
    // The exception is told apart only by its text: this exact message selects the event line, and
    // any other text counts as a failure to begin the thread.
    const int line = message == L"Fail CreateEvent." ? m_build.createEventLine : m_build.beginThreadLine;
    throw CException_FatalSystemError(m_build.revision, audioout::kSource, line, message.c_str());
  }
}

void CHttpAudioOutThread::SetBoundary(const std::string& boundary) {
  std::lock_guard<std::mutex> lock(m_queueLock);
  m_strBoundary = boundary;
}

std::string CHttpAudioOutThread::Boundary() const {
  std::lock_guard<std::mutex> lock(m_queueLock);
  return m_strBoundary;
}

void CHttpAudioOutThread::SetSession(const std::string& session) {
  std::lock_guard<std::mutex> lock(m_queueLock);
  m_strSession = session;
}

std::string CHttpAudioOutThread::Session() const {
  std::lock_guard<std::mutex> lock(m_queueLock);
  return m_strSession;
}

void CHttpAudioOutThread::HoldReplyBytes(const char* data, std::size_t length) {
  std::lock_guard<std::mutex> lock(m_queueLock);
  m_strHeldReply.append(data, length);
}

void CHttpAudioOutThread::Unwatch(const void* socket) {
  std::lock_guard<std::mutex> lock(m_watchLock);
  m_watched.erase(std::remove_if(m_watched.begin(), m_watched.end(),
                                 [socket](const CWatched& w) { return w.socket == socket; }),
                  m_watched.end());
}

// Traces the description of a CException and passes the exception on; other exception types go
// through untraced.
void CHttpAudioOutThread::Procedure() {
  try {
    ThreadMain();
  } catch (const CException& e) {
    platform::OutputDebugString(e.GetDescription());
    throw;
  }
}

void CHttpAudioOutThread::ThreadMain() {
  if (m_pCallback != nullptr) {
    m_pCallback->OnAfterThreadStart(CTimeStamp());
    m_pCallback->OnEnterEnable(CTimeStamp());
  }
  OpenSession();
  if (HasAudioConnection()) OnEnterWork();
  RunSendLoop();
  // Runs after the loop however the loop ended, also when OpenSession left no audio connection and
  // no block was sent.
  CloseSession();
  // A session that ended with neither a stop nor a recorded error still counts as a failure: 10054
  // is Winsock's connection reset, so ReportEnd does not report a normal end.
  if (!IsRequiredStop() && m_nErrorCode == 0) SetError(1, 10054);
  ReportEnd();
}

void CHttpAudioOutThread::RunSendLoop() {
  while (!IsRequiredStop() && m_nErrorType == 0 && HasAudioConnection()) {
    // Checked before a block is taken, so no block is spent on a connection known to have ended.
    if (AudioConnectionEnded()) break;
    if (const auto block = TakeBlock()) SendAudioPacket(DataOf(*block), SizeOf(*block));
    WaitForBlock();
  }
}

void CHttpAudioOutThread::WaitForBlock() {
  std::unique_lock<std::mutex> lock(m_queueLock);
  // The 5 ms limit brings the loop back to its connection check even when no audio arrives. The
  // condition also covers a block queued before the wait began, whose notification nobody
  // received.
  m_queued.wait_for(lock, std::chrono::milliseconds(5), [this] { return !m_queue.empty() || m_bWake; });
}

std::unique_ptr<CBlockHandle> CHttpAudioOutThread::TakeBlock() {
  // Declared outside the locked scope so that the discarded blocks are freed after the lock is
  // released and PutAudio is not held up meanwhile.
  std::deque<std::unique_ptr<CBlockHandle>> dropped;
  std::unique_ptr<CBlockHandle> block;
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (m_queue.empty()) return nullptr;
    // Below five blocks the oldest goes first, in order. From five on the sender has fallen
    // behind: with 7 queued, the seventh is sent and the six before it are discarded, which trades
    // a gap in the sound for less delay.
    if (m_queue.size() >= 5) {
      block = std::move(m_queue.back());
      m_queue.pop_back();
      dropped.swap(m_queue);
    } else {
      block = std::move(m_queue.front());
      m_queue.pop_front();
    }
  }
  return block;
}

const std::uint8_t* CHttpAudioOutThread::DataOf(const CBlockHandle& block) { return block.GetBlock()->GetData(); }

std::size_t CHttpAudioOutThread::SizeOf(const CBlockHandle& block) { return block.GetBlock()->GetSize(); }

void CHttpAudioOutThread::ReportEnd() {
  if (m_pCallback == nullptr) return;
  // A clean end gives OnEnterCleanup and then a null exception; a failure skips OnEnterCleanup.
  // The exception belongs to this method, so the callback may use the pointer only during the
  // call.
  if (m_nErrorCode == 0) {
    m_pCallback->OnEnterCleanup(CTimeStamp());
    m_pCallback->OnBeforeThreadStop(CTimeStamp(), nullptr);
    return;
  }
  const std::unique_ptr<CException> e =
      CExceptionParse::CreateException(m_nErrorType, m_nErrorCode, platform::Utf8ToWide(m_strErrorText),
                                       audioout::kSource, m_build.revision, m_build.mappingLine);
  m_pCallback->OnBeforeThreadStop(CTimeStamp(), e.get());
}

// Returns the number of bytes sent, which is below length when a stop, a close, an error or spent
// retries cut the sending short. The caller decides whether a short count is an error.
std::size_t CHttpAudioOutThread::SendWithRetries(CSocketCore& connection, const std::uint8_t* data,
                                                 std::size_t length) {
  const platform::SOCKET socket = connection.m_hSocket;
  std::size_t sent = 0;
  int retries = 0;
  while (sent < length) {
    // send takes an int length, so a larger remainder goes out in several calls.
    const int chunk = static_cast<int>(std::min<std::size_t>(length - sent, INT_MAX));
    const int n = platform::send(socket, reinterpret_cast<const char*>(data + sent), chunk, 0);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    // A connection the camera reset fails every send at once: its error ends the session (as
    // the socket's receive thread reports it), instead of spending the retries meant for a full
    // connection before that thread has seen the reset.
    const int error = n < 0 ? platform::WSAGetLastError() : 0;
    // Would-block and timeout mean a full connection and lead to a retry, as does a send that
    // returns 0, for which error stays 0.
    if (error != 0 && error != platform::WSAEWOULDBLOCK && error != platform::WSAETIMEDOUT) {
      if (!IsRequiredStop() && m_nErrorCode == 0) SetError(1, error);
      break;
    }
    // Retries count over the whole call and are not reset by progress. The values 0 to 100 pass,
    // so there are at most 101 waits of about 10 ms, roughly one second, before the 102nd failed
    // send gives up.
    if (retries++ >= 101 || IsRequiredStop() || connection.m_bClosed) break;
    // Room in the connection or 10 ms, whichever comes first; a stop ends the wait.
    if (connection.Waits().WaitSocket(socket, POLLOUT, platform::GetTickCount64() + 10) == CSocketWaits::Result::kWoken) break;
  }
  return sent;
}

int CHttpAudioOutThread::SendMultipartAudio(CSocketCore& socket, const std::function<int(const std::string&)>& sendText,
                                            const std::function<int(char*, int)>& read, const std::uint8_t* data,
                                            std::size_t length) {
  // The request header goes out once, ahead of the first audio; later calls send only audio on the
  // same request.
  if (m_nHeaderSent == 0) {
    m_strPostHeader = audioout::BuildAudioPostHeader(GetParameter(L"type"), GetParameter(L"object"), Session(),
                                                     Server(), Credentials());
    sendText(m_strPostHeader);
    m_nHeaderSent = 1;
  }
  // Before the reply header is read its bytes belong to the socket's receive thread, which
  // hands over those that came with the header.
  if (socket.m_bResponseReady) {
    std::string held;
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      // Swapping empties the shared string under the lock, so each held byte is scanned once and
      // the scan itself runs unlocked.
      held.swap(m_strHeldReply);
    }
    bool stop = false;
    // Held bytes are scanned before any new read, since they came first in the stream. They are
    // fed in pieces no larger than the free room: 700 bytes with room for 512 each time go as 512
    // and 188.
    for (std::size_t at = 0; at < held.size();) {
      const std::size_t n = std::min(held.size() - at, m_reply.Room());
      // Add stands left of the || so that it still runs for the remaining pieces after a stop has
      // been seen.
      stop = m_reply.Add(held.data() + at, n, Boundary()) || stop;
      at += n;
    }
    if (stop) {
      // The nonzero error type ends RunSendLoop at its next check, so the camera's stop signal
      // closes the session.
      SetError(2, -1);
      return 0;
    }
    const int n = read(m_reply.Tail(), static_cast<int>(m_reply.Room()));
    if (n > 0 && m_reply.Commit(static_cast<std::size_t>(n), Boundary())) {
      SetError(2, -1);
      return 0;
    }
  }
  const std::size_t sent = SendWithRetries(socket, data, length);
  // A connection the camera ended is reported by the loop's next turn with the socket's error.
  if (sent < length) {
    if (!IsRequiredStop() && !socket.m_bClosed && m_nErrorCode == 0) SetError(1, -1);
    return -1;
  }
  return static_cast<int>(sent);
}

bool CHttpAudioOutThread::SleepOrStop(unsigned milliseconds) {
  // Returns true for a stop; any result other than a timeout counts as one.
  return m_worker->WaitStopOrTimeout(milliseconds) != WAIT_TIMEOUT;
}

std::string CHttpAudioOutThread::GetParameter(const wchar_t* key) const {
  const auto it = m_parameters.find(key);
  return it == m_parameters.end() ? std::string() : SocketWideToNarrow(it->second);
}

std::string CHttpAudioOutThread::Server() const { return SocketWideToNarrow(m_networkConfig.GetServer()); }

std::string CHttpAudioOutThread::Credentials() const {
  return audioout::Base64Credentials(SocketWideToNarrow(m_networkConfig.GetUser()),
                                     SocketWideToNarrow(m_networkConfig.GetPassword()));
}

void CHttpAudioOutThread::OnEnterConnect() {
  if (m_pCallback != nullptr) m_pCallback->OnEnterConnect(CTimeStamp());
}

void CHttpAudioOutThread::OnEnterWork() {
  if (m_pCallback != nullptr) m_pCallback->OnEnterWork(CTimeStamp());
}

// The Elmo build's sockets.

CHttpAudioOutThread::CAudioOutSocket::~CAudioOutSocket() { Close(); }

void CHttpAudioOutThread::CAudioOutSocket::OnClose(int error) { audioout::MarkClosed(*this, error, &m_bClosedByPeer); }

void CHttpAudioOutThread::CAudioOutSocket::OnReceive(int) {
  if (m_bResponseReady) return;
  // Clears the session before the new reply is read, so a number from an earlier reply is not
  // carried on.
  m_owner->SetSession({});
  if (ReadHttpResponseHeader()) {
    const std::string type = GetHeader("content-type");
    const std::size_t at = type.find("boundary=");
    // Skips the 9 characters of "boundary=": for "multipart/mixed; boundary=--cam" the match is at
    // 17 and the text from 26 on, "--cam", is kept.
    if (at != std::string::npos) m_owner->SetBoundary(type.substr(at + 9));
    std::lock_guard<std::recursive_mutex> lock(m_bufferLock);
    // Body bytes that arrived with the header go to the send loop. This takes m_queueLock while
    // m_bufferLock is held, so no code may take the two in the opposite order.
    if (m_pBuffer != nullptr && m_nDataLength > 0) m_owner->HoldReplyBytes(m_pBuffer, m_nDataLength);
    m_nDataLength = 0;
  }
  // Comes last because SendMultipartAudio starts reading the socket itself once this is set; the
  // boundary and held bytes must be in place by then. It is set even when no header could be read.
  SetResponseReady(1);
}

bool CHttpAudioOutThread::CAudioOutSocket::CreateUnbound(int type, int protocol) {
  const platform::SOCKET s = platform::socket(AF_INET, type, protocol);
  if (s == platform::INVALID_SOCKET) {
    SetError(1, platform::WSAGetLastError());
    return false;
  }
  return AttachEvents(s);
}

CHttpAudioOutThread::CCommandSocket::~CCommandSocket() { Close(); }

void CHttpAudioOutThread::CCommandSocket::OnClose(int error) { audioout::MarkClosed(*this, error); }

void CHttpAudioOutThread::CCommandSocket::OnReceive(int) {
  if (m_bResponseReady) return;
  ReadHttpResponseHeader();
  // Stored before the reply is marked ready, so that code waiting for the mark finds it filled.
  m_strContentType = GetHeader("content-type");
  SetResponseReady(1);
}

void audioout::MarkClosed(CSocketCore& socket, int error, std::atomic<int>* closedByPeer) {
  // Keeps the first error: a close that follows an earlier failure does not replace its cause.
  if (error != 0 && socket.m_nErrorCode == 0) socket.SetError(1, error);
  if (closedByPeer != nullptr) *closedByPeer = 1;
  socket.m_bClosed = 1;
  // Notifies after the error and flags are set, so a woken waiter already sees why the connection
  // closed.
  socket.Waits().Notify();
}

// The sender.

void CBinarySender::Initialize(const ParameterMap& parameters, const CNetworkConfig& network,
                               const CAudioOutConfig& audioOut) {
  // The address checks skip copying a member onto itself when the sender is initialized with its
  // own settings.
  if (&parameters != &m_parameters) m_parameters = parameters;
  if (&network != &m_networkConfig) m_networkConfig = network;
  if (&audioOut != &m_audioOutConfig) m_audioOutConfig = audioOut;
}

void CBinarySender::StartAudioOutThread(std::unique_ptr<IAudioOutThread>& thread, INetworkThreadCallback* callback) {
  std::unique_ptr<CHttpAudioOutThread> made = m_make(m_networkConfig, m_audioOutConfig, callback);
  // Parameters must be set before Start, because the running thread reads them without a lock.
  made->SetParameters(m_parameters);
  made->Start();
  // Assigned only after Start succeeds; if it throws, the caller's pointer keeps what it held and
  // the new object is destroyed.
  thread = std::move(made);
}

IBinarySender* CreateHttpAudioSender(CBinarySender::MakeThread make) noexcept {
  platform::OutputDebugString(L"CreateBinarySender\n");
  try {
    return new CBinarySender(make);
  } catch (...) {
    // An exception must not leave a noexcept function, so any failure becomes a null result that
    // the caller has to check.
    return nullptr;
  }
}

void DeleteHttpAudioSender(IBinarySender* sender) noexcept {
  platform::OutputDebugString(L"DeleteBinarySender\n");
  delete sender;
}

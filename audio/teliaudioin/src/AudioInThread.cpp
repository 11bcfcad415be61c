/*
 * Runs one audio stream on a worker thread: it announces the start to the host, opens the
 * connection, reads unit after unit and closes down. The loop goes on while no stop is requested,
 * a socket exists and the error code is 0, so a step ends the run by recording an error pair or by
 * leaving no socket. Close then turns that outcome into the host's last callbacks. The stop
 * request comes from other threads and meets the worker at the socket, which is why m_lock guards
 * the socket's creation and destruction.
 */
#include "teliaudioin/AudioInThread.h"
#include "audio/AudioInRequest.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "KestraLib/TimeStamp.h"
#include "media/base64.h"
#include "net/ExceptionParse.h"
#include "net/SocketHelpers.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "platform/tick.h"

#include <poll.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <thread>

using namespace KestraLib;

namespace {

const char kSource[] = "AudioInThread";
const char kRevision[] = "$Rev: 2575 $";
constexpr int kMappingLine = 441;

using audio::Entry;
using audio::EqualsNoCase;

}  // namespace

class CAudioInThread::Impl {
 public:
  Impl(const CNetworkConfig& network, const CAudioConfig& audio, IAudioThreadCallback* callback)
      : m_networkConfig(network),
        m_audioConfig(audio),
        m_pCallback(callback),
        m_nBufSize(network.GetBufSize()),
        m_nRecvIntervalTime(network.GetRecvIntervalTime()) {}
  virtual ~Impl() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lpAudioInSocket.reset();
  }

  void Open(const ParameterMap& entries);
  std::string BuildRequest(const ParameterMap& entries) const;
  void SendHttpGet(const std::string& path);
  void Read();
  void Close(const CException* failure);
  void Stop();
  bool HasSocket() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lpAudioInSocket != nullptr;
  }

  std::mutex m_lock;
  CNetworkConfig m_networkConfig;
  CAudioConfig m_audioConfig;
  IAudioThreadCallback* m_pCallback;
  ParameterMap m_parameters;
  int m_nBufSize;
  int m_nRecvIntervalTime;
  std::atomic<int> m_nErrorType{0};
  std::atomic<int> m_nErrorCode{0};
  std::string m_strErrorText;
  // 0 until the first block has been handed over, so that block is not delayed.
  std::uint64_t m_dwLastUnitTick = 0;
  std::unique_ptr<CAudioInSocket> m_lpAudioInSocket;  // replaced and destroyed under m_lock
  bool m_bWorkEntered = false;
  std::string m_strStopObject;
  bool m_bStopRequested = false;  // under m_lock

 private:
  std::string Credentials() const {
    const std::string joined =
        SocketWideToNarrow(m_networkConfig.GetUser()) + ":" + SocketWideToNarrow(m_networkConfig.GetPassword());
    return Base64Encode(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size());
  }
  void TakeSocketError(const CAudioInSocket& socket) {
    m_nErrorType = socket.m_nErrorType.load();
    m_nErrorCode = socket.m_nErrorCode.load();
  }
};

// Holding the lock keeps the worker from destroying the socket between the test and the two calls.
// The flag is kept as well, for a stop that comes before Open has made a socket.
void CAudioInThread::Impl::Stop() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_bStopRequested = true;
  if (m_lpAudioInSocket) {
    m_lpAudioInSocket->SetStopRequested(1);
    m_lpAudioInSocket->SetReadAbort(1);
  }
}

void CAudioInThread::Impl::Open(const ParameterMap& entries) {
  m_parameters = entries;
  m_strStopObject = SocketWideToNarrow(Entry(entries, L"obj_stop"));
  // Without a callback no socket is made and the read loop does not run; the stop object is
  // already stored, so Close still sends the stop command.
  if (m_pCallback == nullptr) return;
  m_pCallback->OnEnterConnect(CTimeStamp());
  CAudioInSocket* socket = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lpAudioInSocket = std::make_unique<CAudioInSocket>();
    // The plain pointer is used outside the lock, so that Stop can get in while the connection or
    // the answer is being waited for. It stays valid because only this thread replaces the socket
    // during the run.
    socket = m_lpAudioInSocket.get();
    if (m_bStopRequested) {
      socket->SetStopRequested(1);
      socket->SetReadAbort(1);
    }
  }
  bool open = false;
  if (!socket->CreateWithReceiveBuffer(m_nBufSize, SOCK_STREAM, IPPROTO_TCP, 0) ||
      !socket->Connect(SocketWideToNarrow(m_networkConfig.GetServer()), m_networkConfig.GetPort())) {
    TakeSocketError(*socket);
  } else {
    const std::string request = BuildRequest(m_parameters);
    socket->SendViaProxy(request.c_str(), static_cast<int>(request.size()), 0);
    socket->WaitForResponse();
    if (!socket->m_bResponseReady) TakeSocketError(*socket);
    const int status = socket->m_nStatusCode;
    if (socket->m_bResponseReady && status == 200) {
      open = true;
    } else if (m_nErrorCode == 0 || socket->m_bResponseReady) {
      // An answer with a status other than 200 is reported as type 2 with the status as code, so a
      // 404 ends the run as (2, 404).
      if (status == 0) {
        m_nErrorType = 1;
        m_nErrorCode = socket->m_nErrorCode.load();
      } else {
        m_nErrorType = 2;
        m_nErrorCode = status;
      }
      m_strErrorText = socket->m_strReason;
    }
  }
  bool stopped = false;
  if (!open) {
    // Dropping the socket is what keeps the read loop from starting. The stop flag is read under
    // the same lock, so it covers a stop that came at any time before the socket went.
    std::lock_guard<std::mutex> lock(m_lock);
    m_lpAudioInSocket->Close();
    m_lpAudioInSocket.reset();
    stopped = m_bStopRequested;
  }
  // A stop during the opening is no failure of the camera.
  if (stopped) {
    m_nErrorType = 0;
    m_nErrorCode = 0;
    m_strErrorText.clear();
  }
}

std::string CAudioInThread::Impl::BuildRequest(const ParameterMap& entries) const {
  std::wstring type = Entry(entries, L"type");
  if (type.empty()) type = L"GET";
  const std::string object = SocketWideToNarrow(Entry(entries, L"object"));
  const std::string other = SocketWideToNarrow(Entry(entries, L"OtherParam"));
  return audio::BuildAudioInRequest(type, object, other, SocketWideToNarrow(m_networkConfig.GetServer()), Credentials());
}

// Sends one GET on a socket of its own. The stream socket may already carry the stop flags, and
// this fresh one does not, so the command can go out after a stop. The answer is waited for but
// not examined, and a failed connection ends the method without touching the error pair.
void CAudioInThread::Impl::SendHttpGet(const std::string& path) {
  CAudioInSocket socket;
  if (!socket.CreateWithReceiveBuffer(m_nBufSize, SOCK_STREAM, IPPROTO_TCP, 0) ||
      !socket.Connect(SocketWideToNarrow(m_networkConfig.GetServer()), m_networkConfig.GetPort()))
    return;
  const std::string request = "GET " + path +
                              " HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: "
                              "*/*\r\nHost: " +
                              SocketWideToNarrow(m_networkConfig.GetServer()) + "\r\nAuthorization: Basic " +
                              Credentials() + "\r\n\r\n";
  socket.SendViaProxy(request.c_str(), static_cast<int>(request.size()), 0);
  socket.WaitForResponse();
  socket.Close();
}

void CAudioInThread::Impl::Read() {
  CAudioInSocket* socket = m_lpAudioInSocket.get();  // only this thread replaces it
  if (socket == nullptr || socket->m_nStatusCode != 200) return;
  if (m_dwLastUnitTick != 0) {
    // Last block at tick 10000, interval 300, now 10120: 180 ms remain. The signed type lets an
    // interval that has already passed come out negative, which means no pause.
    const std::int64_t wait = std::int64_t(m_dwLastUnitTick) + m_nRecvIntervalTime - std::int64_t(platform::GetTickCount64());
    // The stop request's wake ends the pause early.
    if (wait > 0) socket->Waits().WaitSocket(platform::INVALID_SOCKET, 0, platform::GetTickCount64() + std::uint64_t(wait));
    if (socket->m_bReadAbort) return;
  }
  int length = 0;
  std::unique_ptr<std::uint8_t[]> unit;
  try {
    unit = socket->ReadUnit(length);
  } catch (...) {
    unit.reset();
  }
  if (!unit) {
    if (socket->m_bReadAbort) return;  // a stop: the thread ends without an error
    const int type = socket->m_nErrorType, code = socket->m_nErrorCode;
    const int e = platform::WSAGetLastError();
    // Errors of the stream itself, such as (2, 17), pass unchanged. For types 0 and 1 the socket's
    // last error decides: silence, code 258, is reported as (1, WSAEWOULDBLOCK), and other
    // failures as that last error or, if it is 0, the socket's own code.
    if (type != 0 && type != 1) {
      TakeSocketError(*socket);
    } else if (e == platform::WSAEWOULDBLOCK && code == 258) {
      m_nErrorType = 1;
      m_nErrorCode = platform::WSAEWOULDBLOCK;
    } else if (e == platform::WSAEWOULDBLOCK) {
      // No error is recorded here, so the loop calls Read again after this short pause.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      m_nErrorType = 1;
      m_nErrorCode = e != 0 ? e : code;
    }
    return;
  }
  if (m_pCallback != nullptr) {
    // Work is reported with the first audio block, not with the opened connection, so a stream
    // without audio ends without it. This call stands outside the try below: if it throws, the run
    // ends.
    if (!m_bWorkEntered) {
      m_pCallback->OnEnterWork(CTimeStamp());
      m_bWorkEntered = true;
    }
    try {
      m_pCallback->OnAfterTakeAudioBinary(
          CBinary::FromBlock(CBinaryBlockAlloc::CreateCopyNow(unit.get(), static_cast<std::uint32_t>(length))));
    } catch (...) {
      // The host's failure does not end the stream.
    }
  }
  // Taken after the callback returns, so the interval runs from there: a host that needs 100 ms
  // with an interval of 300 gets its blocks about 400 ms apart.
  m_dwLastUnitTick = platform::GetTickCount64();
}

// Ends the run in a fixed order: stop command, callbacks, socket. A caught exception goes to the
// host first of all, else a recorded error pair becomes one; OnEnterCleanup is called only when
// there is neither.
void CAudioInThread::Impl::Close(const CException* failure) {
  if (!m_strStopObject.empty()) SendHttpGet(m_strStopObject);
  if (m_pCallback != nullptr) {
    try {
      if (failure != nullptr) {
        m_pCallback->OnBeforeThreadStop(CTimeStamp(), failure);
      } else if (m_nErrorCode != 0) {
        const std::unique_ptr<CException> e = CExceptionParse::CreateException(
            m_nErrorType, m_nErrorCode, platform::Utf8ToWide(m_strErrorText), kSource, kRevision, kMappingLine);
        m_pCallback->OnBeforeThreadStop(CTimeStamp(), e.get());
      } else {
        m_pCallback->OnEnterCleanup(CTimeStamp());
        m_pCallback->OnBeforeThreadStop(CTimeStamp(), nullptr);
      }
    } catch (...) {
    }
  }
  // Taken only now: Stop needs this non-recursive mutex, so a host that requests a stop from
  // inside the callbacks above would otherwise block for good.
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_lpAudioInSocket) {
    m_lpAudioInSocket->Close();
    m_lpAudioInSocket.reset();
  }
}

CAudioInThread::CAudioInThread(const CNetworkConfig& networkConfig, const CAudioConfig& audioConfig,
                               IAudioThreadCallback* callback)
    : m_pImpl(new Impl(networkConfig, audioConfig, callback)) {
  platform::WSAStartup(0x0202, nullptr);
}

CAudioInThread::~CAudioInThread() {
  // The worker uses m_pImpl and the sockets until its end, so the join has to precede both steps
  // below.
  StopAndJoin();
  platform::WSACleanup();
  delete m_pImpl;
}

void CAudioInThread::RequestStop() {
  // The base class goes first, so that the loop finds the stop already requested when the woken
  // read returns.
  CWorkerThread::RequestStop();
  m_pImpl->Stop();
}

void CAudioInThread::BlockWhileRunning(platform::DWORD milliseconds) { CWorkerThread::BlockWhileRunning(milliseconds); }

void CAudioInThread::ThreadMain() {
  m_bEnded = 0;
  Impl& impl = *m_pImpl;
  // Whatever ends the run, the stop command goes out, the host hears the end and the socket closes.
  std::unique_ptr<CException> failure;
  try {
    if (impl.m_pCallback != nullptr) {
      impl.m_pCallback->OnAfterThreadStart(CTimeStamp());
      impl.m_pCallback->OnEnterEnable(CTimeStamp());
    }
    impl.Open(m_parameters);
    while (!IsRequiredStop() && impl.HasSocket() && impl.m_nErrorCode == 0) impl.Read();
  } catch (const CException& e) {
    // Cloned because the caught object does not outlive the handler, while Close needs it
    // afterwards.
    failure = e.Clone();
  } catch (const std::exception& e) {
    failure = std::make_unique<CException_LogicError>(kRevision, kSource, __LINE__, platform::Utf8ToWide(e.what()).c_str());
  } catch (...) {
    failure = std::make_unique<CException_LogicError>(kRevision, kSource, __LINE__, nullptr);
  }
  impl.Close(failure.get());
  // Set last, so HasEnded turns true only after the host's final callback.
  m_bEnded = 1;
}

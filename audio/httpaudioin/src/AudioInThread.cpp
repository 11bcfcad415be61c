/*
 * Takes live audio from a camera over HTTP on a worker thread and hands it block by block to the
 * host's callback. ThreadMain runs Body, which reads the parameters, opens the stream through Open
 * and loops on reads; then EndStep ends the keep-alive thread, sends the stop command and closes
 * the stream, and Report tells the host how it ended. Failures other than exceptions travel as a
 * type and code pair in shared members, which a command sent by the keep-alive thread can set too.
 * Commands use short connections of their own, and RequestStop interrupts the sockets registered
 * in m_stoppable.
 */
#include "httpaudioin/AudioInThread.h"
#include "audio/AudioInRequest.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "KestraLib/TimeStamp.h"
#include "media/base64.h"
#include "net/ExceptionParse.h"
#include "net/SocketHelpers.h"
#include "net/UidReply.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "platform/tick.h"

#include <boost/regex.hpp>
#include <poll.h>

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>

using namespace KestraLib;

namespace {

// What this module's thread records with its errors.
const char kSource[] = "AudioInThread";
const char kRevision[] = "$Rev: 1312 $";
// Report passes this fixed number as the source line of exceptions made from an error pair, so it
// stays the same when code moves.
constexpr int kMappingLine = 412;

constexpr std::uint64_t kKeepAliveLook = 500;  // ms between the keep-alive thread's looks
constexpr std::uint64_t kIdleWait = 200;       // ms the thread waits for bytes when none were pending

using audio::Entry;
using audio::EqualsNoCase;

bool EqualsNoCase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// The search resumes behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty, or the loop would not end.
template <class Text>
void ReplaceAll(Text& text, const Text& what, const Text& with) {
  for (std::size_t at = text.find(what); at != Text::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

// Until FetchUid brings another, the UID is the low 32 bits of the tick count read as a signed
// number, so it can be negative: 3000000000 ms gives -1294967296.
CAudioInThread::CAudioInThread(const CAudioConfig& audioConfig, const CNetworkConfig& networkConfig,
                               IAudioThreadCallback* callback)
    : m_networkConfig(networkConfig),
      m_audioConfig(audioConfig),
      m_pCallback(callback),
      m_strUID(std::to_string(static_cast<std::int32_t>(platform::GetTickCount64()))),
      m_keepAliveClock(&platform::GetTickCount64) {
  platform::WSAStartup(0x0202, nullptr);
}

CAudioInThread::~CAudioInThread() {
  StopAndJoin();
  if (m_keepAlive.joinable()) m_keepAlive.join();
  m_lpAudioInSocket.reset();
  platform::WSACleanup();
}

void CAudioInThread::RequestStop() {
  CWorkerThread::RequestStop();
  {
    // MakeSocket takes the same lock, so a socket made around the time of a stop is either in the
    // list here or sees m_bStopRequested there.
    std::lock_guard<std::mutex> lock(m_socketLock);
    m_bStopRequested = true;
    for (CAudioInSocket* socket : m_stoppable) socket->SetStopRequested(1);
  }
  m_keepAliveWake.notify_all();
}

CAudioConfig CAudioInThread::AddAudioDecodeParams(const CAudioConfig& config, const TextMap& entries) {
  return CAudioConfig(config, entries);
}

// The list holds plain pointers, so a stoppable socket has to pass through ReleaseSocket before
// its owner destroys it. The stop command uses a socket that is not stoppable, since it must still
// go out after a stop request.
std::unique_ptr<CAudioInThread::CAudioInSocket> CAudioInThread::MakeSocket(bool stoppable) {
  auto socket = std::make_unique<CAudioInSocket>();
  if (stoppable) {
    std::lock_guard<std::mutex> lock(m_socketLock);
    m_stoppable.push_back(socket.get());
    if (m_bStopRequested) socket->SetStopRequested(1);
  }
  return socket;
}

void CAudioInThread::ReleaseSocket(CAudioInSocket* socket) {
  std::lock_guard<std::mutex> lock(m_socketLock);
  std::erase(m_stoppable, socket);
}

void CAudioInThread::SetError(int type, int code) {
  m_nErrorType = type;
  m_nErrorCode = code;
}

void CAudioInThread::TakeSocketError(const CAudioInSocket& socket) {
  SetError(socket.m_nErrorType.load(), socket.m_nErrorCode.load());
}

std::string CAudioInThread::Credentials() const {
  const std::string joined =
      SocketWideToNarrow(m_networkConfig.GetUser()) + ":" + SocketWideToNarrow(m_networkConfig.GetPassword());
  return Base64Encode(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size());
}

// EndStep runs before the report, so the host hears of the end after the stop command was tried
// and the stream closed. regex_error is caught ahead of std::exception, its base, to give an
// installation data error instead of a logic error.
void CAudioInThread::ThreadMain() {
  // Whatever ends the body, the end step runs and the host hears the end.
  std::unique_ptr<CException> failure;
  try {
    Body();
  } catch (const CException& e) {
    failure = e.Clone();
  } catch (const boost::regex_error& e) {
    failure = std::make_unique<CException_InstallDataError>(kRevision, kSource, __LINE__,
                                                            platform::Utf8ToWide(e.what()).c_str());
  } catch (const std::exception& e) {
    failure = std::make_unique<CException_LogicError>(kRevision, kSource, __LINE__,
                                                      platform::Utf8ToWide(e.what()).c_str());
  } catch (...) {
    failure = std::make_unique<CException_LogicError>(kRevision, kSource, __LINE__, nullptr);
  }
  EndStep();
  if (m_pCallback == nullptr) return;
  try {
    Report(failure.get());
  } catch (...) {
  }
}

// Without a callback the parameters stay unread and Open refuses to connect, so the run ends at
// once.
void CAudioInThread::Body() {
  m_bEndStepDone = false;
  if (m_pCallback != nullptr) {
    m_pCallback->OnAfterThreadStart(CTimeStamp());
    m_pCallback->OnEnterEnable(CTimeStamp());
    m_strKeepAlive = SocketWideToNarrow(Entry(m_parameters, L"obj_keepalive"));
    m_strStopObject = SocketWideToNarrow(Entry(m_parameters, L"obj_stop"));
    // Text that does not begin with a number gives 0, which turns the keep-alive commands off.
    if (m_parameters.count(L"keepalive_interval"))
      m_nKeepAliveInterval = static_cast<int>(std::wcstol(m_parameters.at(L"keepalive_interval").c_str(), nullptr, 10));
    m_strEncode = Entry(m_parameters, L"encode");
    m_strConfig = Entry(m_parameters, L"config");
    if (EqualsNoCase(m_strEncode, L"AAC")) {
      CAudioConfig changed = AddAudioDecodeParams(m_audioConfig, {{L"config", m_strConfig}});
      if (changed != m_audioConfig) {
        m_audioConfig = changed;
        m_pCallback->OnAfterChangeAudioConfig(m_audioConfig);
      }
    }
  }
  Open();
  if (!m_lpAudioInSocket || m_lpAudioInSocket->m_nStatusCode != 200) return;
  CAudioInSocket& socket = *m_lpAudioInSocket;
  std::uint64_t last = platform::GetTickCount64();
  if (!m_strKeepAlive.empty()) {
    m_bStopKeepAlive = false;
    m_bKeepAliveEnded = false;
    // The interval counts from here, before the thread runs, so that no bytes delivered meanwhile
    // change when the first command goes out.
    m_keepAlive = std::thread(&CAudioInThread::KeepAliveThreadProc, this, m_keepAliveClock());
  }
  while (!IsRequiredStop()) {
    // The camera's last bytes are read before its close ends the stream.
    if (socket.m_bClosed && !socket.HasPendingBytes() && socket.m_nDataLength == 0) SetError(1, -1);
    // The code may also come from a failed command, either the UID fetch during Open or one from
    // the keep-alive thread, so that ends the stream too.
    if (m_nErrorCode != 0) break;
    int length = 0;
    std::unique_ptr<std::uint8_t[]> data = socket.ReadAudioData(length);
    if (data) {
      last = platform::GetTickCount64();
      const std::uint8_t* audio = data.get();
      std::size_t size = static_cast<std::size_t>(length);
      // A WAV header is cut off so that only samples go out. The search for the data tag starts at
      // 36, behind a RIFF head of 12 bytes and a format chunk of 8 + 16, and 8 more bytes skip the
      // tag and its size: a tag at 36 in a block of 1000 bytes leaves 956. The min covers a block
      // that ends inside the size field.
      if (size >= 4 && std::memcmp(audio, "RIFF", 4) == 0 && size > 36) {
        const auto* found = static_cast<const std::uint8_t*>(memmem(audio + 36, size - 36, "data", 4));
        if (found != nullptr) {
          const std::size_t from = std::min(size, static_cast<std::size_t>(found - audio) + 8);
          audio += from;
          size -= from;
        }
      }
      if (size > 0) SplitAudioPayload(audio, size);
      continue;
    }
    if (IsRequiredStop()) break;  // a stop ended the read: no error
    if (!socket.m_bPermission) {
      SetError(2, 404);
      continue;
    }
    if (socket.m_nErrorCode != 0 && socket.m_nErrorType != 1) {
      TakeSocketError(socket);  // a part that cannot be held
      continue;
    }
    const int e = platform::WSAGetLastError();
    if (e == platform::WSAEWOULDBLOCK) {
      if (platform::GetTickCount64() - last > socket.m_nTimeout) {
        SetError(1, 258);
      } else {
        // Until bytes come or a stop, at most kIdleWait.
        socket.Waits().WaitSocket(socket.m_hSocket.load(), POLLIN, platform::GetTickCount64() + kIdleWait);
      }
    } else {
      // A code of 0 would count as no error and keep the loop running, so -1 takes its place.
      SetError(1, e != 0 ? e : -1);
    }
  }
}

// The UID is fetched first because the keep-alive, stop and audio requests may all contain [UID].
// On success the socket moves into m_lpAudioInSocket and stays registered until EndStep; otherwise
// the error pair tells why, unless a stop cut the opening short.
bool CAudioInThread::Open() {
  if (m_pCallback == nullptr) return false;
  m_pCallback->OnEnterConnect(CTimeStamp());
  FetchUid();
  ReplaceAll(m_strKeepAlive, std::string("[UID]"), m_strUID);
  ReplaceAll(m_strStopObject, std::string("[UID]"), m_strUID);
  std::unique_ptr<CAudioInSocket> socket = MakeSocket(true);
  const auto release = [&] {
    ReleaseSocket(socket.get());
    socket->Close();
    socket.reset();
  };
  if (!socket->Create(SOCK_STREAM, IPPROTO_TCP, 0) ||
      !socket->Connect(SocketWideToNarrow(m_networkConfig.GetServer()), m_networkConfig.GetPort())) {
    TakeSocketError(*socket);
    release();
  } else {
    const std::string request = BuildRequest();
    socket->Send(request.c_str(), static_cast<int>(request.size()), 0);
    socket->WaitForResponse();
    socket->m_bBoundaryData = m_bBoundaryData;
    if (socket->m_bResponseReady && socket->m_nStatusCode == 200) {
      m_lpAudioInSocket = std::move(socket);
      m_pCallback->OnEnterWork(CTimeStamp());
    } else {
      TakeSocketError(*socket);
      // The socket had no error of its own, so the status is the failure: a 403 reply gives the
      // pair 2, 403, and its reason phrase goes into the exception text.
      if (m_nErrorCode == 0) {
        SetError(2, socket->m_nStatusCode.load());
        m_strErrorText = socket->m_strReason;
      }
      release();
    }
  }
  // A stop during the opening is no failure of the camera.
  if (!m_lpAudioInSocket && IsRequiredStop()) {
    SetError(0, 0);
    m_strErrorText.clear();
  }
  return m_lpAudioInSocket != nullptr;
}

// Also settles m_bBoundaryData for the stream: if the parameter is present, False in any letter
// case switches it off and other text switches it on.
std::string CAudioInThread::BuildRequest() {
  if (m_parameters.count(L"BoundaryData")) m_bBoundaryData = !EqualsNoCase(m_parameters.at(L"BoundaryData"), L"False");
  const std::wstring type = Entry(m_parameters, L"type");
  const std::string object = SocketWideToNarrow(Entry(m_parameters, L"object"));
  std::string other = SocketWideToNarrow(Entry(m_parameters, L"OtherParam"));
  ReplaceAll(other, std::string("[UID]"), m_strUID);
  return audio::BuildAudioInRequest(type, object, other, SocketWideToNarrow(m_networkConfig.GetServer()), Credentials());
}

// Opens a connection for one command and returns at most maxBody bytes of the reply, or an empty
// text when nothing was taken. A failed connect or a refused length sets the error pair; a status
// other than 200 does not.
std::string CAudioInThread::SendHttpGet(const std::string& path, std::int64_t maxBody, bool stoppable) {
  std::unique_ptr<CAudioInSocket> socket = MakeSocket(stoppable);
  std::string body;
  if (!socket->Create(SOCK_STREAM, IPPROTO_TCP, 0) ||
      !socket->Connect(SocketWideToNarrow(m_networkConfig.GetServer()), m_networkConfig.GetPort())) {
    TakeSocketError(*socket);
  } else {
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: "
                                "*/*\r\nHost: " +
                                SocketWideToNarrow(m_networkConfig.GetServer()) + "\r\nAuthorization: Basic " +
                                Credentials() + "\r\n\r\n";
    socket->Send(request.c_str(), static_cast<int>(request.size()), 0);
    socket->WaitForResponse();
    const std::int64_t length = ParsePeerLength(socket->GetHeader("content-length"));
    // Bodies of three bytes or fewer are not fetched, so a reply such as "ok" counts as empty.
    if (socket->m_bResponseReady && socket->m_nStatusCode == 200 && length > 3) {
      if (!IsAcceptablePeerLength(length)) {
        SetError(1, -4);  // refused before anything is allocated
      } else {
        const std::int64_t wanted = std::min(length, maxBody);
        if (socket->Receive(wanted)) {
          std::lock_guard<std::recursive_mutex> lock(socket->m_lock);
          body.assign(socket->m_pBuffer.load(), static_cast<std::size_t>(wanted));
        }
      }
    }
  }
  if (stoppable) ReleaseSocket(socket.get());
  socket->Close();
  return body;
}

void CAudioInThread::FetchUid() {
  const std::string path = SocketWideToNarrow(Entry(m_parameters, L"obj_getuid"));
  const std::string pattern = SocketWideToNarrow(Entry(m_parameters, L"getuid_regex_value"));
  if (path.empty()) return;
  const std::string uid = ExtractUidFromReply(SendHttpGet(path, kMaxUidBody, true), pattern, UidMatch::kSearch);
  if (!uid.empty()) m_strUID = uid;
}

// Whole seconds are compared with a strict greater-than, so an interval of 1 sends at 2000 ms and
// not yet at 1999. With an interval of 0 or less nothing is sent and the thread just waits to be
// ended.
void CAudioInThread::KeepAliveThreadProc(std::uint64_t last) {
  std::unique_lock<std::mutex> lock(m_keepAliveLock);
  while (!m_bStopKeepAlive) {
    const std::uint64_t seconds = (m_keepAliveClock() - last) / 1000;
    if (m_nKeepAliveInterval > 0 && seconds > static_cast<std::uint64_t>(m_nKeepAliveInterval)) {
      last = m_keepAliveClock();
      // The lock is let go during the network exchange so that EndStep can set m_bStopKeepAlive
      // meanwhile. last was renewed before it, so the exchange counts towards the next interval.
      lock.unlock();
      SendHttpGet(m_strKeepAlive, kMaxPeerLength, true);
      lock.lock();
      continue;
    }
    m_keepAliveWake.wait_for(lock, std::chrono::milliseconds(kKeepAliveLook),
                             [this] { return m_bStopKeepAlive.load() || IsRequiredStop(); });
    if (IsRequiredStop()) break;
  }
  m_bKeepAliveEnded = true;
}

void CAudioInThread::EndStep() {
  if (m_bEndStepDone) return;
  m_bEndStepDone = true;
  {
    std::lock_guard<std::mutex> lock(m_keepAliveLock);
    m_bStopKeepAlive = true;
  }
  m_keepAliveWake.notify_all();
  // Joined before the stop command, so no keep-alive command can follow it.
  if (m_keepAlive.joinable()) m_keepAlive.join();
  if (!m_strStopObject.empty()) SendHttpGet(m_strStopObject, kMaxPeerLength, false);
  if (m_lpAudioInSocket) {
    ReleaseSocket(m_lpAudioInSocket.get());
    m_lpAudioInSocket->Close();
    m_lpAudioInSocket.reset();
  }
}

// Of the three endings only the normal stop gets OnEnterCleanup; an exception or an error pair
// goes straight to OnBeforeThreadStop. The exception built here is destroyed once that call has
// returned.
void CAudioInThread::Report(const CException* failure) {
  if (failure != nullptr) {
    m_pCallback->OnBeforeThreadStop(CTimeStamp(), failure);
  } else if (m_nErrorCode == 0) {
    m_pCallback->OnEnterCleanup(CTimeStamp());
    m_pCallback->OnBeforeThreadStop(CTimeStamp(), nullptr);
  } else {
    const std::unique_ptr<CException> e =
        CExceptionParse::CreateException(m_nErrorType, m_nErrorCode, platform::Utf8ToWide(m_strErrorText), kSource,
                                         kRevision, kMappingLine);
    m_pCallback->OnBeforeThreadStop(CTimeStamp(), e.get());
  }
}

// The content type decides ahead of the encode parameter. m_aac is a member so that a unit cut
// across two reads can be completed by the next one.
void CAudioInThread::SplitAudioPayload(const std::uint8_t* data, std::size_t length) {
  const auto deliver = [this](const std::uint8_t* block, std::size_t size) { DeliverAudio(block, size); };
  if (m_lpAudioInSocket && EqualsNoCase(m_lpAudioInSocket->ContentType(), "application/x-wva-100")) {
    m_wva.Read(data, length, deliver);
  } else if (!EqualsNoCase(m_strEncode, L"AAC")) {
    DeliverAudio(data, length);
  } else {
    m_aac.Read(data, length, deliver);
  }
}

void CAudioInThread::DeliverAudio(const std::uint8_t* data, std::size_t length) {
  if (m_pCallback == nullptr) return;
  try {
    m_pCallback->OnAfterTakeAudioBinary(
        CBinary::FromBlock(CBinaryBlockAlloc::CreateCopyNow(data, static_cast<std::uint32_t>(length))));
  } catch (...) {
    // The host's failure does not end the stream; a holder it did not take is released.
  }
}

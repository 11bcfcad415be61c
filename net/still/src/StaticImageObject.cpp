/*
 * Fetches one still picture over a fresh socket and turns a failure into a mapped exception.
 * TakeImage opens the socket, lets BuildRequest compose the request (which may call back into
 * GetCookie, on a second socket), sends it and blocks in WaitAnswer. Meanwhile OnReceive on the
 * receive thread reads header and body into the socket's buffer, records errors in the type and
 * code pair and raises the response-ready mark last. After that TakeImage judges the pair, then
 * the status, and copies the bytes. RequestStop comes in from another thread, so m_socketLock
 * guards the replacement of m_socket.
 */
#include "still/StaticImageObject.h"

#include "net/ExceptionParse.h"
#include "net/SocketHelpers.h"
#include "net/ThrowMappedException.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "platform/tick.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// For a chunked body this is only the starting room, which may grow.
constexpr int kReadToEndLimit = 512000;

// Strips spaces and tabs only, so that a header value such as " 1234 " passes IsDecimal.
std::string TrimBlanks(const std::string& text) {
  std::size_t from = 0, to = text.size();
  while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
  return text.substr(from, to - from);
}

// Digits only, at least one.
bool IsDecimal(const std::string& text) {
  // all_of is true for an empty range, hence the separate test for empty text. "+5", "-1" and "1
  // 2" are refused.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

#if defined(KESTRA_STILL_OLDER_SOCKET)

// This socket has no TLS, so the argument is ignored and the flag stays 0.
CStaticImageObject::CImageSocket::CImageSocket(bool) : m_bTls(0) {}

// Closes before the members of this class are destroyed, because OnReceive uses them on the
// receive thread.
CStaticImageObject::CImageSocket::~CImageSocket() { Shut(); }

bool CStaticImageObject::CImageSocket::Open(const std::string& host, int port) {
  return Create(1, 6, 0) && Connect(host, port);
}

int CStaticImageObject::CImageSocket::SendAll(const std::string& text) {
  return Send(text.c_str(), static_cast<int>(text.size()), 0);
}

void CStaticImageObject::CImageSocket::Shut() { Close(); }

bool CStaticImageObject::CImageSocket::ReadHeader() { return ReadHttpResponseHeader(); }
bool CStaticImageObject::CImageSocket::ReceiveBody(std::int64_t length) { return Receive(length); }
int CStaticImageObject::CImageSocket::ReadSome(char* buffer, int size) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Read once under the lock, so that whatever reads ReadBody makes go to the same handle.
  const platform::SOCKET s = m_hSocket.load();
  return ReadBody(buffer, size, [s](char* to, int room) { return platform::recv(s, to, room, 0); });
}
// Makes room for at least size bytes and keeps the m_nDataLength bytes already received. The new
// block is zero-filled and 100 bytes larger than asked: size 1,024,000 gives m_nBufferSize
// 1,024,100. When memory runs out the result is false and the old buffer stays as it was.
bool CStaticImageObject::CImageSocket::Grow(int size) {
  if (!IsAcceptablePeerLength(size)) return false;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_nBufferSize >= size && m_pBuffer != nullptr) return true;
  char* grown = new (std::nothrow) char[static_cast<std::size_t>(size) + 100]();
  if (grown == nullptr) return false;
  if (m_pBuffer != nullptr && m_nDataLength > 0) std::memcpy(grown, m_pBuffer, static_cast<std::size_t>(m_nDataLength));
  // The new block is in place before the old one is freed. A pointer taken from m_pBuffer before
  // this call is stale afterwards.
  delete[] m_pBuffer.exchange(grown);
  m_nBufferSize = size + 100;
  return true;
}
bool CStaticImageObject::CImageSocket::LoopRunning() const { return m_bLoopRunning != 0; }
bool CStaticImageObject::CImageSocket::HasHeader(const std::string& name) { return m_headers.count(name) != 0; }

#else

CStaticImageObject::CImageSocket::CImageSocket(bool tls) : m_bTls(tls ? 1 : 0) {}

CStaticImageObject::CImageSocket::~CImageSocket() { Shut(); }

bool CStaticImageObject::CImageSocket::Open(const std::string& host, int port) {
  if (m_bTls) return CreateForTls(1, 6, 0) && Connect(host, port);
  // The qualified name selects the plain socket's Connect, past the one the TLS class declares.
  return Create(1, 6, 0) && CMyLockedSocket::Connect(host, port);
}

int CStaticImageObject::CImageSocket::SendAll(const std::string& text) {
  const int length = static_cast<int>(text.size());
  return m_bTls ? Send(text.c_str(), length, 0) : SendViaProxy(text.c_str(), length, 0);
}

// Has to take the same branch as Open did, so m_bTls must not change while the socket is open.
void CStaticImageObject::CImageSocket::Shut() {
  if (m_bTls)
    Close();
  else
    CMyLockedSocket::Close();
}

bool CStaticImageObject::CImageSocket::ReadHeader() {
  return m_bTls ? ReadHttpResponseHeader() : CMyLockedSocket::ReadHttpResponseHeader();
}
bool CStaticImageObject::CImageSocket::ReceiveBody(std::int64_t length) {
  return m_bTls ? Receive(length) : CMyLockedSocket::Receive(length);
}
int CStaticImageObject::CImageSocket::ReadSome(char* buffer, int size) {
  return ReadBody(buffer, size, [this](char* to, int room) { return m_bTls ? Read(to, room, 0) : Recv(to, room, 0); });
}
bool CStaticImageObject::CImageSocket::Grow(int size) { return GrowReceiveBuffer(size); }
bool CStaticImageObject::CImageSocket::LoopRunning() const { return m_bThreadRunning != 0; }
bool CStaticImageObject::CImageSocket::HasHeader(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_headerLock);
  return m_headers.count(name) != 0;
}

#endif

// Handles a whole answer in one call. The mark is raised at the end on every path, also after a
// failed header, so further calls return at once until SetResponseReady(0) opens the socket for
// the next answer.
void CStaticImageObject::CImageSocket::OnReceive(int) {
  if (m_bResponseReady) return;
  const bool header = ReadHeader();
  if (header) DecodeHeldBody();
  if (header && !m_bContinue) {
    // Presence is asked apart from the text: without the header the body is read to the peer's
    // end, while a header with an empty value is refused as no number.
    const bool hasLength = HasHeader("content-length");
    const std::string lengthText = TrimBlanks(GetHeader("content-length"));
    const std::int64_t length = ParsePeerLength(lengthText);
    const std::string type = TrimBlanks(GetHeader("content-type"));
    // Only a picture answer is held to the picture's type: a refusal keeps its own status.
    if (m_nStatusCode == 200 && type.compare(0, m_strExpectedContentType.size(), m_strExpectedContentType) != 0) {
      m_nRefusedCode = -1;  // kept apart: the response wait may rewrite the pair's type
      SetError(2, -1);
      m_nDataLength = 0;
    } else if (m_nStatusCode == 200 && RefuseUnreadableBody()) {
      m_nDataLength = 0;  // a picture in a coding that cannot be undone here
    } else if (GetBodyCoding() == BodyCoding::kChunked) {
      if (!ReadToEnd()) m_nDataLength = 0;  // a length beside the chunks does not count
    } else if (hasLength && !IsDecimal(lengthText)) {
      SetError(1, -4);  // a length that is no number is refused, as one above the cap is
      m_nDataLength = 0;
    } else if (length != 0) {
      // A partly received body is dropped whole, so that TakeImage has no half picture to copy.
      if (!ReceiveBody(length)) m_nDataLength = 0;
    } else if (hasLength) {
      m_nDataLength = 0;  // "Content-Length: 0": the answer is complete, nothing to wait for
    } else if (!ReadToEnd()) {
      m_nDataLength = 0;
    }
  }
  // Comes last: once the mark is up the waiting thread reads the status, the error pair and the
  // buffer, so all of them must be final.
  SetResponseReady(1);
}

// Each pass makes room if the buffer is full, looks for a stop, reads what has arrived and
// otherwise waits. The deadline limits silence, not the whole transfer: it starts anew with every
// successful read, so a slow picture may take longer than m_nTimeout.
bool CStaticImageObject::CImageSocket::ReadToEnd() {
  // A chunked body ends at its last chunk and may hold up to the length cap; a plain one ends
  // at the peer's end, at most 512,000 bytes.
  const bool chunked = GetBodyCoding() == BodyCoding::kChunked;
  const int limit = chunked ? static_cast<int>(kMaxPeerLength) : kReadToEndLimit;
  // Decoded bytes may be held already. Were the room smaller than they are, the count of missing
  // bytes below could turn negative.
  int room = chunked ? std::max(kReadToEndLimit, m_nDataLength.load()) : kReadToEndLimit;
  if (m_nBufferSize < room && !Grow(room)) return false;
  std::uint64_t deadline = platform::GetTickCount64() + m_nTimeout;
  for (;;) {
    if (m_nDataLength >= room) {
      if (room >= limit) {
        if (!chunked) return true;
        SetError(1, -4);  // more chunks than the cap allows
        return false;
      }
      // Doubles from 512,000 to 1,024,000, 2,048,000 and so on, with the last step cut to the
      // limit. The 64-bit product keeps the doubling from overflowing an int.
      room = static_cast<int>(std::min<std::int64_t>(limit, std::int64_t(room) * 2));
      if (!Grow(room)) {
        SetError(1, platform::WSAENOBUFS);
        return false;
      }
    }
    // A stop returns true with whatever has been read; TakeImage sees the stop flag and discards
    // it.
    if (m_bStopRequested) {
      SetError(1, 258);
      return true;
    }
    const int missing = room - m_nDataLength;
    // The buffer address is read afresh on each pass, because Grow may have replaced the block.
    const int n = ReadSome(m_pBuffer + m_nDataLength, missing);
    if (n > 0) {
      m_nDataLength += n;
      deadline = platform::GetTickCount64() + m_nTimeout;
      continue;
    }
    if (n == 0) {
      if (chunked && m_chunked.GetStatus() != CChunkedDecoder::Status::kEnded) {
        SetError(1, -1);  // the connection ended inside the chunks: the picture is not complete
        return false;
      }
      return true;
    }
    // A negative count with no recorded error and no close means only that nothing has arrived
    // yet, so the loop goes on to wait.
    if (m_nErrorCode != 0 || m_bClosing) return false;
    // Strictly later than the deadline, while the wait below runs to deadline + 1: a wait that
    // runs out gets one last read and then ends here instead of spinning.
    if (platform::GetTickCount64() > deadline) {
      SetError(1, 258);
      return false;
    }
    // Readable data, the peer's end, a stop or the closing flag; the time left at most.
    m_waits.WaitSocket(m_hSocket.load(), POLLIN, deadline + 1);
  }
}

// Returns 0 once the mark is up, otherwise the result of the first wait. The second wait has a
// full m_nTimeout of its own, so both together can outlast one time-out.
int CStaticImageObject::CImageSocket::WaitAnswer() {
  const int result = WaitForResponse();
  const std::uint64_t deadline = platform::GetTickCount64() + m_nTimeout;
  // A receive loop that has ended also ends the wait, since nobody is left to raise the mark.
  m_waits.WaitUntil([this] { return m_bResponseReady != 0 || !LoopRunning() || m_bStopRequested; }, deadline + 1);
  // A refused answer keeps its own pair, whatever the response wait made of it.
  if (m_bResponseReady && m_nRefusedCode != 0) {
    m_nErrorType = 2;
    m_nErrorCode = m_nRefusedCode.load();
  }
  return m_bResponseReady ? 0 : result;
}

CStaticImageObject::CStaticImageObject(const KestraLib::CNetworkConfig& network, const KestraLib::CImageConfig& image,
                                       still::Variant variant, KestraLib::CThrowSite site)
    : m_network(network), m_image(image), m_variant(variant), m_site(site) {
  platform::WSAStartup(0x0202, nullptr);
}

CStaticImageObject::~CStaticImageObject() {
  // The socket has to close while the socket library started in the constructor is still up.
  SetSocket(nullptr);
  platform::WSACleanup();
}

void CStaticImageObject::RequestStop() {
  // Keeps the taking thread from replacing the socket between the test and the call. Between takes
  // the pointer is null, so nothing is left behind for the next take.
  std::lock_guard<std::mutex> lock(m_socketLock);
  if (m_socket) m_socket->SetStopRequested(1);
}

void CStaticImageObject::SetSocket(std::unique_ptr<CImageSocket> socket) {
  // Locals are destroyed in reverse order: declared before the lock, the old socket closes after
  // the unlock, and RequestStop does not have to wait for that close.
  std::unique_ptr<CImageSocket> old;
  std::lock_guard<std::mutex> lock(m_socketLock);
  old = std::move(m_socket);
  m_socket = std::move(socket);
}

void CStaticImageObject::TakeSocketError(const CImageSocket& socket) {
  m_nErrorType = socket.m_nErrorType;
  m_nErrorCode = socket.m_nErrorCode;
}

// Port and the agentMode of BuildRequest apply the same test. All three must agree, or the Host
// line would name another peer than the one connected to.
std::string CStaticImageObject::Host() const {
  const bool agent = m_variant == still::Variant::kAgent && m_network.IsConnectCameraAgent();
  return SocketWideToNarrow(agent ? m_network.GetCameraAgentServer() : m_network.GetServer());
}

int CStaticImageObject::Port() const {
  const bool agent = m_variant == still::Variant::kAgent && m_network.IsConnectCameraAgent();
  return agent ? m_network.GetCameraAgentPort() : m_network.GetPort();
}

// Runs inside BuildRequest, while the picture's own socket is already open. A refusal or socket
// error lands in this object's pair, which keeps TakeImage from sending the picture request; a
// failed Open leaves the pair alone, and the take goes on without a cookie.
void CStaticImageObject::GetCookie(const std::string& request) {
  if (!m_strCookie.empty()) return;
  CImageSocket socket(m_bTls != 0);
  if (!socket.Open(Host(), Port())) return;
  socket.SetResponseReady(0);
  socket.ClearBuffer();
  socket.SendAll(request);
  socket.WaitAnswer();
  if (socket.m_bResponseReady && socket.m_nStatusCode != 200) {
    m_nErrorType = 2;
    m_nErrorCode = socket.m_nStatusCode;
    m_strErrorText = socket.m_strReason;
  } else if (socket.m_bResponseReady) {
    // Status 200 is enough here and the socket's pair is not consulted: a text/html page, which
    // OnReceive refuses as no picture, still yields its cookie.
    m_strCookie = still::CookieFromSetCookie(socket.GetHeader("set-cookie"));
  } else {
    TakeSocketError(socket);
  }
}

std::unique_ptr<KestraLib::IBinaryBlock> CStaticImageObject::TakeImage(const still::OptionMap& options,
                                                                       bool resolutionRequest) {
  std::unique_ptr<KestraLib::IBinaryBlock> result;
  // Cleared for each take, because a code other than 0 at the end is what makes this method throw.
  m_nErrorType = 0;
  m_nErrorCode = 0;
  m_strErrorText.clear();
  SetSocket(std::make_unique<CImageSocket>(m_bTls != 0));
  if (!m_socket->Open(Host(), Port())) {
    TakeSocketError(*m_socket);
    // A failure always carries a code, so that it never reads as an empty success.
    if (m_nErrorCode == 0) {
      m_nErrorType = 1;
      m_nErrorCode = -1;
    }
  } else {
    const auto type = options.find(L"content-type");
    // A missing or empty entry leaves the default, image/jpeg.
    if (type != options.end() && !type->second.empty())
      m_socket->m_strExpectedContentType = SocketWideToNarrow(type->second);
    const auto cookieType = options.find(L"cookie_type");
    if (m_variant == still::Variant::kSx && cookieType != options.end())
      m_socket->m_bContinue = platform::WideToUtf8(cookieType->second).size() == 9 &&
                              strncasecmp(platform::WideToUtf8(cookieType->second).c_str(), "continues", 9) == 0;
    still::CRequestInput input;
    input.variant = m_variant;
    input.options = &options;
    input.network = &m_network;
    input.image = &m_image;
    input.site = m_site;
    input.resolutionRequest = resolutionRequest;
    still::CRequest request;
    try {
      request = still::BuildRequest(input, m_strCookie,
                                    [this](const std::wstring&, const std::string& text) { GetCookie(text); });
    } catch (...) {
      SetSocket(nullptr);  // nothing was sent; the connection ends here
      throw;
    }
    m_nTrailingBytes = request.trailingCount;
    // At this point a code can only come from the cookie request. The picture request is then not
    // sent, and that failure is thrown below.
    if (m_nErrorCode == 0) {
      m_socket->m_bContinue = false;  // cleared again before the request goes out
      // Mark and buffer are reset before the send. The answer may arrive at once, and a later
      // reset would wipe it.
      m_socket->SetResponseReady(0);
      m_socket->ClearBuffer();
      m_socket->SendAll(request.text);
      m_socket->WaitAnswer();
      // The pair goes before the status: an answer with the wrong content type has status 200 but
      // carries (2, -1).
      if (m_socket->m_nErrorCode != 0) {
        TakeSocketError(*m_socket);
      } else if (m_socket->m_nStatusCode == 200) {
        const int held = m_socket->m_nDataLength;
        // With 50,000 bytes held and 12 trailing ones, 49,988 are copied. A trailing count as
        // large as the body gives 0, and the result stays null.
        const int picture = std::max(0, held - std::max(0, m_nTrailingBytes));
        if (held > 0 && m_socket->m_bResponseReady && picture > 0)
          result = KestraLib::CBinaryBlockAlloc::CreateCopyNow(reinterpret_cast<const std::uint8_t*>(m_socket->m_pBuffer.load()),
                                                               static_cast<std::uint32_t>(picture));
      } else if (!(resolutionRequest && m_socket->m_nStatusCode == 204)) {
        // A status such as 401 becomes (2, 401) with the reason text. A 204 to the resolution
        // request passes by and returns null without an error.
        m_nErrorType = 2;
        m_nErrorCode = m_socket->m_nStatusCode;
        m_strErrorText = m_socket->m_strReason;
      }
    }
  }
  // The flag lives in the socket, so it is read before the socket is dropped.
  if (m_socket->m_bStopRequested) {
    // A stopped take: no picture and no error.
    m_nErrorType = 0;
    m_nErrorCode = 0;
    result.reset();
  }
  // Closed before the throw, so that a failed take leaves no connection open.
  SetSocket(nullptr);
  if (m_nErrorCode != 0)
    ThrowMappedException(CExceptionParse::CreateException(m_nErrorType, m_nErrorCode,
                                                          platform::Utf8ToWide(m_strErrorText), "StaticImageObject",
                                                          m_site.revision, __LINE__));
  return result;
}

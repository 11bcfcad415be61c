/*
 * Runs one camera stream from the first request to the final report to the host. Open fetches the
 * UID, connects, sends the request and keeps the socket in m_lpJpegSocket when the answer is
 * usable; Read is then called repeatedly and hands each part to the callback; Close turns the
 * error pair into the exception the host receives. A zero error code means carry on, or a normal
 * end, and a non-zero one makes the thread leave its loop. Stop requests come from another thread
 * and reach the sockets under m_socketLock, while the keep-alive thread sleeps on a lock of its
 * own. After an exception, Abandon takes the place of Close.
 */
#include "mjpegtaker/MotionJpegThreadImpl.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/TimeStamp.h"
#include "media/base64.h"
#include "net/ExceptionParse.h"
#include "net/FormulaParser.h"
#include "net/SocketHelpers.h"
#include "net/UidReply.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "platform/tick.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <cwchar>
#include <cwctype>

using namespace KestraLib;

namespace {

// What this line's copy of the error mapping records.
#if KESTRA_MJPEG_VARIANT == 1
constexpr const char* kMappingRevision = "$Rev: 1244 $";
constexpr int kMappingLine = 993;
#elif KESTRA_MJPEG_VARIANT == 2
constexpr const char* kMappingRevision = "$Rev: 2810 $";
constexpr int kMappingLine = 878;
#elif KESTRA_MJPEG_VARIANT == 3
constexpr const char* kMappingRevision = "$Rev: 1483 $";
constexpr int kMappingLine = 522;
#else
constexpr const char* kMappingRevision = "$Rev: 3418 $";
constexpr int kMappingLine = 974;
#endif

// A cookie goes into a header line: one holding control characters is not used.
bool IsUsableCookie(const std::wstring& cookie) {
  // CR (0x0D) and LF (0x0A) lie below 0x20; either would end the Cookie line early and begin
  // another header line. An empty cookie passes and simply leaves the request without that line.
  for (const wchar_t c : cookie)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// The body bytes of a socket of this line, copied under the lock that guards its buffer.
template <class Socket>
std::string CopyBody(Socket& socket, std::size_t count) {
#if KESTRA_MJPEG_VARIANT == 2 || KESTRA_MJPEG_VARIANT == 3
  std::lock_guard<std::recursive_mutex> lock(socket.m_bufferLock);
#else
  std::lock_guard<std::recursive_mutex> lock(socket.m_lock);
#endif
  // The count is not checked against the buffer here, so the caller must first have had a
  // successful Receive of that many bytes. The explicit length keeps zero bytes in the body.
  return std::string(socket.m_pBuffer.load(), count);
}

std::wstring Option(const ParameterMap& options, const wchar_t* key) {
  const auto it = options.find(key);
  // A missing key and a key with an empty value look the same to the callers, which test for empty
  // text.
  return it == options.end() ? std::wstring() : it->second;
}

template <class Text>
void ReplaceAll(Text& text, const Text& what, const Text& with) {
  // An empty search text matches at every position, so the loop below would not end.
  if (what.empty()) return;
  // The search resumes behind the inserted text, so a value that itself contains the placeholder
  // is not expanded again.
  for (std::size_t at = text.find(what); at != Text::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

std::wstring Trim(const std::wstring& text) {
  // Both ends move inward over a half-open range; text of blanks alone ends with first equal to
  // last and gives an empty string.
  std::size_t first = 0, last = text.size();
  while (first < last && std::iswspace(text[first])) ++first;
  while (last > first && std::iswspace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  const std::size_t n = std::wcslen(b);
  // Equal lengths are required first, which keeps the index below within both texts.
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

[[maybe_unused]] int Truncated(double value) {
  // An infinite or undefined result (a division by zero) reads as 0; finite values are cut
  // toward zero within the int range.
  if (!(value == value) || value > 2147483647.0 || value < -2147483648.0) return 0;
  // For example 30000/1001, about 29.97, gives 29, and -3.7 gives -3.
  return static_cast<int>(value);
}

[[maybe_unused]] double Evaluate(const std::string& expression) {
  // An empty formula counts as 0 instead of reaching the parser; a configured quality with an
  // empty Quality_Format is therefore sent as "name=0".
  if (expression.empty()) return 0.0;
  return FormulaParser(expression).Evaluate();
}

}  // namespace

// The low 32 bits of the tick count serve as the UID until FetchUid finds one from the camera.
// Buffer size and frame interval are read once here.
CMotionJpegThread::Impl::Impl(const CNetworkConfig& network, const CMotionConfig& motion,
                              IMotionThreadCallback* callback)
    : m_network(network),
      m_motion(motion),
      MotionCallback(callback),
      m_strUID(std::to_wstring(static_cast<std::uint32_t>(platform::GetTickCount64()))),
      m_nBufferSize(network.GetBufSize()),
      m_nFrameInterval(network.GetRecvIntervalTime()),
      m_keepAliveClock(&platform::GetTickCount64) {}

// The keep-alive thread must be joined before the members go: it uses them, and destroying a
// std::thread that is still joinable ends the process.
CMotionJpegThread::Impl::~Impl() { Abandon(); }

void CMotionJpegThread::Impl::SetErrorFrom(const CMJpegSocket& socket) {
  m_nErrorType = socket.m_nErrorType.load();
  m_nErrorCode = socket.m_nErrorCode.load();
}

// The leading :: selects the free function; without it this method would call itself without end.
bool CMotionJpegThread::Impl::IsUsableUid(const std::string& uid) { return ::IsUsableUid(uid); }

std::string CMotionJpegThread::Impl::Credentials() const {
  // Basic authentication encodes user and password as one text joined by a colon; user "a" with
  // password "b" gives "YTpi".
  const std::string joined = SocketWideToNarrow(m_network.GetUser()) + ":" + SocketWideToNarrow(m_network.GetPassword());
  return Base64Encode(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size());
}

void CMotionJpegThread::Impl::Open(const ParameterMap& options) {
  // FetchUid takes its path and expression from this member and not from the argument, so the copy
  // must come first.
  m_options = options;
  m_strStopObject = SocketWideToNarrow(Option(options, L"obj_stop"));
#if KESTRA_MJPEG_VARIANT != 3
  m_strKeepAlive = SocketWideToNarrow(Option(options, L"obj_keepalive"));
  // Without this key the interval stays -1, and text that is no number reads as 0; the keep-alive
  // loop sends nothing for either.
  if (options.count(L"keepalive_interval"))
    m_nKeepAliveInterval = static_cast<int>(std::wcstol(options.at(L"keepalive_interval").c_str(), nullptr, 10));
#endif

  // Without a callback nothing is connected: m_lpJpegSocket stays null and the thread's read loop
  // does not begin.
  if (MotionCallback != nullptr) {
    MotionCallback->OnEnterConnect(CTimeStamp());
#if KESTRA_MJPEG_VARIANT != 3
    // The UID must be known before the replacements below and before BuildRequest, which puts it
    // into OtherParam.
    FetchUid();
    const std::string uid = SocketWideToNarrow(m_strUID);
    ReplaceAll(m_strKeepAlive, std::string("[UID]"), uid);
    ReplaceAll(m_strStopObject, std::string("[UID]"), uid);
#endif
#if KESTRA_MJPEG_VARIANT == 2
    // The stream goes through the camera agent when the configuration says so.
    const bool agent = m_network.IsConnectCameraAgent();
    const std::string server = SocketWideToNarrow(agent ? m_network.GetCameraAgentServer() : m_network.GetServer());
    const int port = agent ? m_network.GetCameraAgentPort() : m_network.GetPort();
#else
    const std::string server = SocketWideToNarrow(m_network.GetServer());
    const int port = m_network.GetPort();
#endif
    auto socket = std::make_unique<CMJpegSocket>();
    // Registered before the connect, so a stop request can reach the socket during the whole
    // opening. It is declared after the owning pointer and so unregisters before the socket is
    // freed. Once the socket has moved to m_lpJpegSocket, a stop may flag the same object twice,
    // which changes nothing.
    const CStoppable stoppable(*this, socket.get());
#if KESTRA_MJPEG_VARIANT == 1
    socket->m_bCutAtEndOfImage = true;
#endif
    if (!socket->CreateWithReceiveBuffer(m_nBufferSize, SOCK_STREAM, IPPROTO_TCP, 0)) {
      SetErrorFrom(*socket);
    } else if (!socket->Connect(server, port)) {
      SetErrorFrom(*socket);
      socket->Close();
    } else {
      // In the cookie variant this call may first log in over a second socket while the stream
      // connection is already open.
      const std::string request = BuildRequest(options);
      socket->Send(request.c_str(), 0, 0);
      socket->WaitForResponse();
      if (!socket->m_bResponseReady) SetErrorFrom(*socket);
      const int status = socket->m_nStatusCode;
#if KESTRA_MJPEG_VARIANT == 3
      const bool working = status == 200;  // the first picture announces the working state
#else
      // A 200 answer without a boundary is not taken as a stream and ends as (2, -1) below.
      const bool working = status == 200 && !socket->m_strBoundary.empty();
#endif
      if (working) {
        // AbortRead looks at m_lpJpegSocket from another thread, so the hand-over needs the lock.
        // From here on the local pointer is null and must not be used.
        std::lock_guard<std::mutex> lock(m_socketLock);
        m_lpJpegSocket = std::move(socket);
      } else {
        // A refused opening falls into three cases: 200 without a usable stream gives (2, -1), no
        // status at all gives type 1 with the socket's code, and another status is passed on, so
        // 404 gives (2, 404).
        if (status == 200) {
          m_nErrorType = 2;
          m_nErrorCode = -1;
        } else if (status == 0) {
          m_nErrorType = 1;
          m_nErrorCode = socket->m_nErrorCode.load();
        } else {
          m_nErrorType = 2;
          m_nErrorCode = status;
        }
        m_strReason = socket->m_strReason;
        socket->Close();
      }
#if KESTRA_MJPEG_VARIANT != 3
      if (working) MotionCallback->OnEnterWork(CTimeStamp());
#endif
    }
    // A stop during the opening is no failure of the camera.
    if (!m_lpJpegSocket && StopRequested()) {
      // With the pair back at zero, Close reports a normal end with a null exception.
      m_nErrorType = 0;
      m_nErrorCode = 0;
      m_strReason.clear();
    }
  }
#if KESTRA_MJPEG_VARIANT != 3
  // The thread also starts when no interval is set; it then just waits until it is stopped.
  if (m_lpJpegSocket && !m_strKeepAlive.empty()) StartKeepAlive();
#endif
}

void CMotionJpegThread::Impl::AbortRead() {
  // The lock is held until every flag is set. Unregistering, Close and Abandon take the same lock
  // before a socket goes, so none of these pointers can dangle during the loop.
  std::lock_guard<std::mutex> lock(m_socketLock);
  m_bStopRequested = true;
  // Working on a copy lets the stream's own socket be added without entering it in the register.
  std::vector<CMJpegSocket*> sockets = m_stoppable;
  if (m_lpJpegSocket) sockets.push_back(m_lpJpegSocket.get());
  for (CMJpegSocket* socket : sockets) {
    socket->SetStopRequested(1);
#if KESTRA_MJPEG_VARIANT == 3
    socket->SetReadAbort(1);
#endif
  }
}

CMotionJpegThread::Impl::CStoppable::CStoppable(Impl& impl, CMJpegSocket* socket) : m_impl(impl), m_socket(socket) {
  // Registering and testing the flag under one lock leaves no gap: a stop either came earlier and
  // is seen here, or comes later and finds the socket in the list.
  std::lock_guard<std::mutex> lock(m_impl.m_socketLock);
  m_impl.m_stoppable.push_back(socket);
  if (m_impl.m_bStopRequested) socket->SetStopRequested(1);
}

CMotionJpegThread::Impl::CStoppable::~CStoppable() {
  std::lock_guard<std::mutex> lock(m_impl.m_socketLock);
  auto& sockets = m_impl.m_stoppable;
  // The constructor put the pointer in, so the search finds it; erasing at end() would be
  // undefined.
  sockets.erase(std::find(sockets.begin(), sockets.end(), m_socket));
}

bool CMotionJpegThread::Impl::StopRequested() {
  std::lock_guard<std::mutex> lock(m_socketLock);
  return m_bStopRequested;
}

void CMotionJpegThread::Impl::GetCookie(const std::wstring& path, const std::string& extraLines) {
  if (!m_strCookie.empty()) return;
  // Each of the extra lines must bring its own CRLF, because the one added here is the blank line
  // that ends the header.
  const std::string request = "GET " + SocketWideToNarrow(path) + " HTTP/1.1\r\n" + extraLines + "\r\n";
  auto socket = std::make_unique<CMJpegSocket>();
  const CStoppable stoppable(*this, socket.get());
  // Unlike in HttpGet, a failed connect leaves the error pair alone; the stream request then goes
  // out without a Cookie line.
  if (!socket->CreateWithReceiveBuffer(m_nBufferSize, SOCK_STREAM, IPPROTO_TCP, 0) ||
      !socket->Connect(SocketWideToNarrow(m_network.GetServer()), m_network.GetPort()))
    return;
  socket->Send(request.c_str(), 0, 0);
  socket->WaitForResponse();
  if (!socket->m_bResponseReady) {
    SetErrorFrom(*socket);
  } else if (socket->m_nStatusCode == 200) {
    // For example "sid=42; Path=/" is cut at the semicolon and stored as "sid=42".
    std::wstring cookie = Trim(platform::Utf8ToWide(socket->GetHeader("set-cookie")));
    const std::size_t semicolon = cookie.find(L';');
    if (semicolon != std::wstring::npos) cookie.erase(semicolon);
    // Made safe: a cookie that would break the header lines is dropped, as if none was set.
    if (IsUsableCookie(cookie)) m_strCookie = cookie;
  } else {
    m_nErrorType = 2;
    m_nErrorCode = socket->m_nStatusCode.load();
    m_strReason = socket->m_strReason;
  }
  socket->Close();
}

// Collects the query in the order frame rate, resolution, quality, agent keys and OtherParam, then
// puts it behind the object for GET or into the body otherwise. A parameter whose name, format or
// configured value is missing is mostly left out, not sent empty.
std::string CMotionJpegThread::Impl::BuildRequest(const ParameterMap& options) {
  std::wstring type = Option(options, L"type");
  const std::wstring object = Option(options, L"object");
  const std::wstring fpsName = Option(options, L"fps");
  const std::wstring resolutionName = Option(options, L"resolution");
  const std::wstring qualityName = Option(options, L"quality");
  const std::wstring fpsFormat = Option(options, L"Fps_Format");
  std::wstring resolutionFormat = Option(options, L"Resolution_Format");
  std::wstring qualityFormat = Option(options, L"Quality_Format");
  std::wstring other = Option(options, L"OtherParam");
  if (type.empty()) type = L"GET";
#if KESTRA_MJPEG_VARIANT == 3
  // Only the request line's keys: the query is "OtherParam" as it stands.
  const std::wstring query = other;
#else
  ReplaceAll(other, std::wstring(L"[UID]"), m_strUID);
#if KESTRA_MJPEG_VARIANT == 2
  const bool useFps = !m_network.GetDisableFps(), useResolution = !m_network.GetDisableResolution(),
             useQuality = !m_network.GetDisableQuality();
#else
  const bool useFps = true, useResolution = true, useQuality = true;
#endif

  const bool hasQuality = m_motion.HasQuality();
  const int quality = hasQuality ? m_motion.GetQuality() : 0;
  const std::wstring qualityText = hasQuality ? std::to_wstring(m_motion.GetQuality()) : std::wstring();
  const bool hasResolution = m_motion.HasResolution();
  // Without a configured resolution the placeholders stay in the text, but the parameter is not
  // added either.
  if (hasResolution) {
    ReplaceAll(resolutionFormat, std::wstring(L"[width]"), std::to_wstring(m_motion.GetResolutionWidth()));
    ReplaceAll(resolutionFormat, std::wstring(L"[height]"), std::to_wstring(m_motion.GetResolutionHeight()));
  }
  const bool hasFps = m_motion.HasFps();
  // Dividing as double lets a zero denominator give infinity or an undefined value, which
  // Truncated turns into 0, where an integer division would be undefined.
  const double fpsValue = hasFps ? double(m_motion.GetFpsNumerator()) / double(m_motion.GetFpsDenominator()) : -1.0;
  const int fps = Truncated(fpsValue);
  ReplaceAll(qualityFormat, std::wstring(L"[quality]"), qualityText);

  std::wstring query;
  auto add = [&query](const std::wstring& parameter) {
    if (!query.empty()) query += L"&";
    query += parameter;
  };
  // With 25 frames per second and the format "1000/[fps]", the text becomes "1000/25" and the
  // parameter "name=40".
  if (useFps && !fpsName.empty() && hasFps && !fpsFormat.empty()) {
    std::string text = SocketWideToNarrow(fpsFormat);
    ReplaceAll(text, std::string("[fps]"), std::to_string(fps));
    add(fpsName + L"=" + std::to_wstring(Truncated(Evaluate(text))));
  }
  if (useResolution && !resolutionName.empty() && hasResolution) add(resolutionName + L"=" + resolutionFormat);
  if (!useQuality) {
  } else if (qualityFormat.rfind(L"{{", 0) == 0) {
    // The form with double braces is a table of limits: with "{{30=low,60=mid,100=high}}" and
    // quality 50, the entry 30 is too small and 60 is the first that reaches it, so "mid" is sent.
    const std::size_t close = qualityFormat.find(L"}}");
    if (close != std::wstring::npos && close != 0) {
      const std::wstring list = qualityFormat.substr(2, close - 2);
      if (quality >= 0) {
        std::size_t from = 0;
        // The last item sets from to one past the list size, which ends the loop. An empty list
        // passes once with an empty item, which is skipped.
        while (from <= list.size()) {
          std::size_t comma = list.find(L',', from);
          if (comma == std::wstring::npos) comma = list.size();
          const std::wstring item = Trim(list.substr(from, comma - from));
          // The position must advance before the continue below, or an item without "=" would be
          // read forever.
          from = comma + 1;
          const std::size_t equals = item.find(L'=');
          if (equals == std::wstring::npos || equals == 0) continue;
          // The number parse stops at the equals sign. The first sufficient entry wins, so the
          // limits must ascend; if none suffices, no quality is sent. Without a configured quality
          // the value is 0, so the first entry that is not negative is taken.
          if (std::wcstol(item.c_str(), nullptr, 10) >= quality) {
            add(qualityName + L"=" + item.substr(equals + 1));
            break;
          }
        }
      }
    }
  } else if (!qualityName.empty() && hasQuality) {
    add(qualityName + L"=" + std::to_wstring(Truncated(Evaluate(SocketWideToNarrow(qualityFormat)))));
  }
#if KESTRA_MJPEG_VARIANT == 2
  const bool agent = m_network.IsConnectCameraAgent();
  if (agent) {
    const std::wstring cameraKey = Option(options, L"am_camera_id");
    if (!cameraKey.empty()) add(cameraKey + L"=" + std::to_wstring(m_network.GetAgentManagerCameraId()));
    const std::wstring key = m_network.GetCameraAgentRegistrationKey();
    // Made safe: the key goes into the query escaped, so that it cannot change the request.
    if (!key.empty()) add(L"ca_registration_key=" + UrlEscape(key));
  }
#endif
  if (!other.empty()) add(other);
#endif

  const std::string narrowQuery = SocketWideToNarrow(query);
  std::wstring request;
  // Any type other than GET is sent as POST, with the query as body. The length is counted on the
  // narrow text because those are the bytes sent; the wide text can have another length.
  if (!EqualsNoCase(type, L"GET")) {
    request = L"POST " + object + L" HTTP/1.1\r\nContent-Length: " + std::to_wstring(narrowQuery.size()) + L"\r\n";
  } else if (!query.empty()) {
    request = L"GET " + object + L"?" + query + L" HTTP/1.1\r\n";
  } else {
    request = L"GET " + object + L" HTTP/1.1\r\n";
  }
  std::string text = SocketWideToNarrow(request);
#if KESTRA_MJPEG_VARIANT == 2
  // The agent request is complete here and carries neither an Authorization nor a Cookie line.
  if (agent) {
    text += "Connection: keep-alive\r\nHost: " + SocketWideToNarrow(m_network.GetCameraAgentServer()) + ":" +
            std::to_string(m_network.GetCameraAgentPort()) + "\r\n\r\n";
    if (!EqualsNoCase(type, L"GET")) text += narrowQuery + "\r\n";
    return text;
  }
#endif
  const std::string authorization = "Authorization: Basic " + Credentials() + "\r\n";
#if KESTRA_MJPEG_VARIANT == 1
  // The login must run before the Cookie line below is written, since it fills m_strCookie.
  if (options.count(L"object_getcookie")) GetCookie(options.at(L"object_getcookie"), "Accept: */*\r\n" + authorization);
#endif
  text += "Accept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n";
  if (!m_strCookie.empty()) text += "Cookie: " + SocketWideToNarrow(m_strCookie) + "\r\n";
  text += authorization;
  // The Host line brings the blank line that ends the header, so further header lines must go
  // above it.
  text += "Host: " + SocketWideToNarrow(m_network.GetServer()) + "\r\n\r\n";
  if (!EqualsNoCase(type, L"GET")) text += narrowQuery + "\r\n";
  return text;
}

std::string CMotionJpegThread::Impl::HttpGet(const std::string& path, bool wantBody, std::int64_t maxBody,
                                             bool stoppable) {
  const std::string server = SocketWideToNarrow(m_network.GetServer());
  const int port = m_network.GetPort();
  auto socket = std::make_unique<CMJpegSocket>();
  std::optional<CStoppable> stop;
  // The stop command is normally sent after a stop request, and registering its socket would flag
  // it as stopped at once; the optional stays empty for it.
  if (stoppable) stop.emplace(*this, socket.get());
  if (!socket->CreateWithReceiveBuffer(m_nBufferSize, SOCK_STREAM, IPPROTO_TCP, 0) || !socket->Connect(server, port)) {
    // This also happens on the keep-alive thread, and the stream thread leaves its loop when it
    // sees a non-zero code.
    SetErrorFrom(*socket);
    return {};
  }
  const std::string request = "GET " + path +
                              " HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: "
                              "*/*\r\nHost: " +
                              SocketWideToNarrow(m_network.GetServer()) + "\r\nAuthorization: Basic " + Credentials() +
                              "\r\n\r\n";
  socket->Send(request.c_str(), 0, 0);
  std::string body;
  if (wantBody) {
    socket->WaitForResponse();
    const std::int64_t length = ParsePeerLength(socket->GetHeader("content-length"));
    // A body of one to three bytes is treated as no body.
    if (socket->m_bResponseReady && socket->m_nStatusCode == 200 && length > 3) {
      // With the UID limit of 65536, an answer announcing 100000 bytes is read up to 65536 and the
      // rest is dropped with the connection.
      const std::int64_t wanted = length > maxBody ? maxBody : length;
      if (socket->Receive(wanted)) body = CopyBody(*socket, static_cast<std::size_t>(wanted));
    }
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  socket->Close();
  return body;
}

std::string CMotionJpegThread::Impl::ExtractUid(std::string body, std::string expression) {
  return ExtractUidFromReply(std::move(body), std::move(expression), UidMatch::kWholeBody);
}

void CMotionJpegThread::Impl::FetchUid() {
  const std::string path = SocketWideToNarrow(Option(m_options, L"obj_getuid"));
  const std::string expression = SocketWideToNarrow(Option(m_options, L"getuid_regex_value"));
  if (path.empty()) return;
  // An expression that does not compile throws from here up to ThreadMain, which abandons the
  // stream and reports an install data error.
  const std::string uid = ExtractUid(HttpGet(path, true, kMaxUidBody), expression);
  // A failed request, no match or an unusable value leaves the UID from the constructor in place.
  if (!uid.empty()) m_strUID = platform::Utf8ToWide(uid);
}

void CMotionJpegThread::Impl::Read() {
  if (!m_lpJpegSocket || m_lpJpegSocket->m_nStatusCode != 200) return;
  if (m_lastFrameTick != 0) {
    // Interval 100, last picture at 5000 and now 5030 leave 70 ms to wait. The signed type matters
    // when the stream is late: at 5200 the result is -100 and there is no pause, where unsigned
    // arithmetic would wrap to a huge wait.
    const std::int64_t wait = std::int64_t(m_nFrameInterval) + std::int64_t(m_lastFrameTick) -
                              std::int64_t(platform::GetTickCount64());
    // The stop request's wake ends the pause early.
    if (wait > 0)
      m_lpJpegSocket->Waits().WaitSocket(platform::INVALID_SOCKET, 0, platform::GetTickCount64() + std::uint64_t(wait));
    if (m_lpJpegSocket->m_bStopRequested) return;
  }
  int length = 0;
  std::unique_ptr<std::uint8_t[]> part;
  try {
#if KESTRA_MJPEG_VARIANT == 3
    part = m_lpJpegSocket->ReadFrame(length);
#else
    part = m_lpJpegSocket->ReadPart(length);
#endif
  } catch (...) {
    // An exception from the socket counts as a failed read and is judged by the error codes below.
    part.reset();
  }
  if (part) {
    if (MotionCallback != nullptr) {
#if KESTRA_MJPEG_VARIANT == 3
      if (!m_bWorking) {
        MotionCallback->OnEnterWork(CTimeStamp());
        m_bWorking = 1;
      }
#endif
      MotionCallback->OnAfterTakeMotionBinary(
          CBinary::FromBlock(CBinaryBlockAlloc::CreateCopyNow(part.get(), static_cast<std::uint32_t>(length))));
    }
    // Taken after the callback returned, so the host's own processing time comes on top of the
    // interval.
    m_lastFrameTick = platform::GetTickCount64();
    return;
  }
  // A read that a stop request ended: the thread closes without an error.
  if (m_lpJpegSocket->m_bStopRequested) return;
  // Fetched ahead of the calls below, which could overwrite the thread's last error.
  const int error = platform::WSAGetLastError();
  const int socketType = m_lpJpegSocket->m_nErrorType;
  const int socketCode = m_lpJpegSocket->m_nErrorCode;
  if (socketType != 0 && socketType != 1) {
    // A refused or broken part or unit: the stream ends with the socket's own pair.
    SetErrorFrom(*m_lpJpegSocket);
  } else if (socketCode == 258 && error == platform::WSAEWOULDBLOCK) {
    // This case must stand before the general one, which would otherwise report the time-out as
    // 258.
    m_nErrorType = 1;
    m_nErrorCode = platform::WSAEWOULDBLOCK;
  } else if (socketCode != 0) {
    SetErrorFrom(*m_lpJpegSocket);
  } else if (error == platform::WSAEWOULDBLOCK) {
    // Nothing has arrived yet and the socket recorded no error: the pair stays zero, so the thread
    // calls Read again after this short sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } else if (error != 0) {
    m_nErrorType = 1;
    m_nErrorCode = error;
  }
}

void CMotionJpegThread::Impl::StartKeepAlive() {
  // Assigning to a std::thread that is still joinable ends the process, so an earlier thread is
  // joined first.
  StopKeepAlive();
  {
    std::lock_guard<std::mutex> lock(m_keepAliveLock);
    // Cleared before the thread starts, or its loop would end at once.
    m_keepAliveStop = false;
  }
  m_keepAlive = std::thread(&Impl::ThreadForKeepAlive, this);
}

void CMotionJpegThread::Impl::StopKeepAlive() {
  {
    std::lock_guard<std::mutex> lock(m_keepAliveLock);
    // Setting the flag under the lock keeps the wake-up from falling between the waiter's test and
    // its sleep.
    m_keepAliveStop = true;
  }
  m_keepAliveWake.notify_all();
  // This waits for a keep-alive request in progress, so it must not run on the keep-alive thread
  // or with m_keepAliveLock held. A thread that was not started is not joinable and is skipped.
  if (m_keepAlive.joinable()) m_keepAlive.join();
}

void CMotionJpegThread::Impl::ThreadForKeepAlive() {
  if (m_strKeepAlive.empty()) return;
  std::uint64_t t = m_keepAliveClock();
  std::unique_lock<std::mutex> lock(m_keepAliveLock);
  while (!m_keepAliveStop) {
    // Whole seconds must exceed the interval: with 30, the request is due once 31 seconds have
    // passed, and the half-second wait below can delay it a little more.
    const std::uint64_t seconds = (m_keepAliveClock() - t) / 1000;
    if (m_nKeepAliveInterval > 0 && seconds > static_cast<std::uint64_t>(m_nKeepAliveInterval)) {
      // Restarted before the request, so the time the camera takes to answer counts toward the
      // next interval.
      t = m_keepAliveClock();
      // The lock is released during the request, so StopKeepAlive can set its flag meanwhile; the
      // loop tests it again once the lock is back.
      lock.unlock();
      HttpGet(m_strKeepAlive, true, kMaxPeerLength);
      lock.lock();
      continue;
    }
    m_keepAliveWake.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_keepAliveStop; });
  }
}

void CMotionJpegThread::Impl::Abandon() {
  // The join must come before m_socketLock is taken: a keep-alive request needs that lock to
  // unregister its socket, and holding it here would block both threads.
  StopKeepAlive();
  std::lock_guard<std::mutex> lock(m_socketLock);
  if (m_lpJpegSocket) {
    m_lpJpegSocket->Close();
    m_lpJpegSocket.reset();
  }
}

void CMotionJpegThread::Impl::Close() {
  StopKeepAlive();
  // Sent while the stream socket is still open. A failed connect writes the error pair, which is
  // then what the host is told.
  if (!m_strStopObject.empty()) HttpGet(m_strStopObject, true, kMaxPeerLength, false);
  if (MotionCallback != nullptr) {
    // The exception belongs to this block, so the pointer given to the host is valid during the
    // callback and not after it.
    const std::unique_ptr<CException> error = CExceptionParse::CreateException(
        m_nErrorType, m_nErrorCode, platform::Utf8ToWide(m_strReason), "MotionJpegThread", kMappingRevision, kMappingLine);
    if (m_nErrorCode == 0) {
      MotionCallback->OnEnterCleanup(CTimeStamp());
      MotionCallback->OnBeforeThreadStop(CTimeStamp(), nullptr);
    } else {
      MotionCallback->OnBeforeThreadStop(CTimeStamp(), error.get());
    }
  }
  // Taken after the callbacks, so a host that requests a stop from inside one does not block on
  // this non-recursive mutex. If a callback throws, this part is skipped and ThreadMain closes the
  // socket through Abandon.
  std::lock_guard<std::mutex> lock(m_socketLock);
  if (m_lpJpegSocket) {
    m_lpJpegSocket->Close();
    m_lpJpegSocket.reset();
  }
}

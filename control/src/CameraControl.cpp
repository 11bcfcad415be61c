/*
 * Turns camera moves into single HTTP exchanges and their failures into exceptions. A move asks
 * BuildCommandRequest for a named entry, puts its numbers into the placeholders, computes a braced
 * expression where the move uses one, and hands the bytes to SendCommand. That replaces m_socket
 * by a new connection, sends, and waits until OnReceive has stored status, reason and body and
 * marked the answer. Initialize has to come first, because it stores the addresses, the parameters
 * and the time-out that the later calls rely on.
 */
#include "control/CameraControl.h"

#include "ControlText.h"
#include "control/ControlAnswer.h"
#include "KestraLib/Exception.h"
#include "net/ExceptionParse.h"
#include "net/SocketHelpers.h"
#include "net/ThrowMappedException.h"
#include "net/VCalcParser.h"
#include "platform/socket.h"
#include "platform/tick.h"

#include <poll.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <strings.h>

using control::FormatInt;
using control::ReplaceAll;
using control::ToBytes;
using KestraLib::CException;

namespace {

// The fuzz entry for the answer reader cuts its input to the same size, so the two have to change
// together.
constexpr std::size_t kAnswerBytes = 4096;
// How long the reader waits for more bytes of an answer that has begun.
constexpr int kMoreBytesMs = 100;

}  // namespace

// The answer reader -------------------------------------------------------------------------

CCameraControl::CControlSocket::~CControlSocket() { CControlSocketBase::Close(); }

int CCameraControl::CControlSocket::ReadSome(char* buffer, int size) {
#if KESTRA_PTZ_BUILD == 1
  const int n = Recv(buffer, size, 0);
  if (n > 0 || n == 0) return n;
  if (m_bStopRequested) return -1;
#else
  if (m_bStopRequested) return -1;  // the owner's abort: the read counts as failed
  int n;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    n = platform::recv(m_hSocket.load(), buffer, size, 0);
  }
  if (n >= 0) return n;
#endif
  // The error is read straight after the failed call, before another call can replace it. Nothing
  // waiting is kept apart from failure so that OnReceive waits for more instead of giving up.
  return platform::WSAGetLastError() == platform::WSAEWOULDBLOCK ? -2 : -1;
}

void CCameraControl::CControlSocket::OnReceive(int) {
  // An answer already marked stays as it is, whatever arrives later.
  if (m_bResponseReady) return;
  char buffer[kAnswerBytes] = {};
  std::size_t held = 0;
  CControlAnswer answer;
  std::uint64_t deadline = platform::GetTickCount64() + m_nTimeout;
  while (true) {
    const int n = ReadSome(buffer + held, static_cast<int>(kAnswerBytes - held));
    if (n == -1) return;  // a failed read or a stop
    if (n > 0) {
      held += static_cast<std::size_t>(n);
      // Each arrival restarts the time-out, so it limits the silence between reads and not the
      // length of the whole answer.
      deadline = platform::GetTickCount64() + m_nTimeout;
      // All bytes held are read again, not just the new ones, so a header split over several reads
      // is still found.
      answer = ReadControlAnswer(std::string_view(buffer, held));
      if (answer.state == CControlAnswer::kRefusedLength) {
        SetError(1, -4);
        return;
      }
    }
    const bool peerEnded = n == 0;
    const bool complete = answer.state == CControlAnswer::kComplete;
    if (complete) {
      const std::int64_t bodyHeld = static_cast<std::int64_t>(held - answer.bodyStart);
      // With a header of 120 bytes and a Content-Length of 10, the answer is whole at 130 bytes
      // held. Without a length, announced is -1 and the end comes from the peer, a full buffer or
      // silence. Both branches leave the loop at a full buffer, so ReadSome is not asked for 0
      // bytes, whose result would look like the peer's end.
      if (peerEnded || held >= kAnswerBytes || (answer.announced >= 0 && bodyHeld >= answer.announced)) break;
    } else if (peerEnded || held >= kAnswerBytes) {
      return;  // no complete header: the caller's wait ends unmarked
    }
    if (m_bClosing || m_bStopRequested) return;
    const std::uint64_t now = platform::GetTickCount64();
    if (now > deadline) {
      if (complete) break;
      return;
    }
    if (complete) {
      // The header is held: the answer's next bytes get a short while to come.
      const std::uint64_t until = std::min<std::uint64_t>(deadline, now + kMoreBytesMs);
      // Silence here ends the answer successfully with the body held so far, even when it is
      // shorter than announced.
      if (m_waits.WaitSocket(m_hSocket.load(), POLLIN, until) != CSocketWaits::Result::kReady) break;
    } else {
      // The result can be ignored: the next read and the deadline test decide what happens.
      m_waits.WaitSocket(m_hSocket.load(), POLLIN, deadline);
    }
  }
  // Body, status and reason are stored before the mark is set, because SendCommand reads the
  // status as soon as it sees the mark.
  m_body = answer.body;
  if (answer.hasStatus) {
    m_nStatusCode = answer.status;
    m_strReason = answer.reason;
  }
  SetResponseReady(1);
}

// The controller ------------------------------------------------------------------------------

CCameraControl::CCameraControl() { platform::WSAStartup(0x0202, nullptr); }

CCameraControl::~CCameraControl() {
  // The socket closes while the socket library is still started; the cleanup then balances the
  // constructor's WSAStartup.
  m_socket.reset();
  platform::WSACleanup();
}

bool CCameraControl::Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CNetworkConfig& network,
                                const void*) {
  m_network = network;
  m_parameters = parameters;
  // The configured time-out is in seconds, the socket layer's in milliseconds.
  ModuleSocketTimeout = m_network.GetTimeout() * 1000;
  m_relay = m_network.IsConnectCameraAgent();
  // The result tells whether commands go through the camera agent, not whether the set-up
  // succeeded.
  return m_relay;
}

std::wstring CCameraControl::Parameter(const std::wstring& key) const {
  const auto it = m_parameters.find(key);
  return it == m_parameters.end() ? std::wstring() : it->second;
}

// Tells an absent key from an empty value, which Parameter returns alike.
bool CCameraControl::HasParameter(const std::wstring& key) const { return m_parameters.count(key) != 0; }

double CCameraControl::Position(int axis) const {
  return axis == 1 ? m_panPosition : axis == 2 ? m_tiltPosition : m_zoomPosition;
}
double CCameraControl::RangeMin(int axis) const { return axis == 1 ? m_panMin : axis == 2 ? m_tiltMin : m_zoomMin; }
double CCameraControl::RangeMax(int axis) const { return axis == 1 ? m_panMax : axis == 2 ? m_tiltMax : m_zoomMax; }

void CCameraControl::PanTiltZoomPair(const char* move, const char* stop) {
  // Both requests are built before the first is sent, so only the move's own exchange lies between
  // move and stop.
  const std::string moveRequest = BuildCommandRequest(move);
  const std::string stopRequest = BuildCommandRequest(stop);
  if (!moveRequest.empty()) SendCommand(moveRequest);
  if (!stopRequest.empty()) SendCommand(stopRequest);
}

void CCameraControl::Pan(int direction) {
  if (direction == 0 || direction == 1) PanTiltZoomPair(direction == 0 ? "pan_left" : "pan_right", "pan_stop");
}

void CCameraControl::Tilt(int direction) {
  if (direction == 0 || direction == 1) PanTiltZoomPair(direction == 0 ? "tilt_up" : "tilt_down", "tilt_stop");
}

void CCameraControl::Zoom(int direction) {
  if (direction == 0 || direction == 1) PanTiltZoomPair(direction == 0 ? "zoom_in" : "zoom_out", "zoom_stop");
}

void CCameraControl::GoPreset(int number) {
  const std::string request = BuildCommandRequest("preset" + FormatInt(number));
  if (!request.empty()) SendCommand(request);
}

void CCameraControl::GoHome() {
  const std::string request = BuildCommandRequest("home");
  if (!request.empty()) SendCommand(request);
}

void CCameraControl::FallBackPanTilt(int pan, int tilt) {
  // The axis with the larger magnitude goes last, and tilt goes last on a tie. For pan 50 and tilt
  // 0 the tilt stop is sent first, then the pan move. The wider type keeps abs defined for the
  // smallest int.
  if (std::abs(static_cast<long long>(tilt)) < std::abs(static_cast<long long>(pan))) {
    PtzTilt(tilt);
    PtzPan(pan);
  } else {
    PtzPan(pan);
    PtzTilt(tilt);
  }
}

std::string CCameraControl::EvaluateFirstBraces(std::string text) {
  const std::size_t open = text.find('{');
  if (open == std::string::npos || open == 0) return text;
  const std::size_t close = text.find('}', open);
  if (close == std::string::npos) return text;
  CVCalcParser parser;
  double x = parser.Evaluate(text.substr(open + 1, close - open - 1));
  // Keeps a small positive speed from being cut to 0: 0.3 becomes 1, while 3.5 becomes 3.
  if (x > 0 && x < 1) x = 1;
  text.replace(open, close - open + 1, FormatInt(control::TruncToInt(x)));
  return text;
}

std::string CCameraControl::SubstituteSpeed(std::string text, const char* placeholder, int speed) {
  // The placeholder may stand inside the braces, so it is replaced first: "v={[pan]/10}" with 25
  // becomes "v={25/10}" and then "v=2".
  return EvaluateFirstBraces(ReplaceAll(std::move(text), placeholder, FormatInt(speed)));
}

void CCameraControl::PtzAxis(int speed, const char* positive, const char* negative, const char* stop,
                             const char* placeholder) {
  const char* name = speed > 0 ? positive : speed < 0 ? negative : stop;
  // The sign is already spent on choosing the entry, so -30 sends the negative entry with 30. The
  // wider type holds the negated smallest int.
  const long long magnitude = speed < 0 ? -static_cast<long long>(speed) : speed;
  std::string request = BuildCommandRequest(name);
  if (request.empty()) return;
  request = EvaluateFirstBraces(ReplaceAll(std::move(request), placeholder, FormatInt(magnitude)));
  SendCommand(request);
}

void CCameraControl::PtzPan(int speed) { PtzAxis(speed, "ptz_pan_right", "ptz_pan_left", "ptz_pan_stop", "[pan]"); }

void CCameraControl::PtzTilt(int speed) { PtzAxis(speed, "ptz_tilt_up", "ptz_tilt_down", "ptz_tilt_stop", "[tilt]"); }

#if KESTRA_PTZ_BUILD == 0

void CCameraControl::PtzPanTilt(int pan, int tilt) {
  std::string request = BuildCommandRequest("ptz_pantilt");
  if (request.empty()) {
    FallBackPanTilt(pan, tilt);
    return;
  }
  request = ReplaceAll(std::move(request), "[pan]", FormatInt(pan));
  request = ReplaceAll(std::move(request), "[tilt]", FormatInt(tilt));
  SendCommand(request);
}

#endif

#if KESTRA_PTZ_BUILD != 2

void CCameraControl::PtzZoom(int zoom) {
  std::string request = BuildCommandRequest("ptz_zoom");
  long long value = zoom;
  if (request.empty()) {
    request = BuildCommandRequest(zoom > 0 ? "ptz_zoom_in" : zoom < 0 ? "ptz_zoom_out" : "ptz_zoom_stop");
    // The combined entry takes the signed value, the separate ones a magnitude: -5 goes out as -5
    // in ptz_zoom but as 5 in ptz_zoom_out.
    if (value < 0) value = -value;
  }
  if (request.empty()) return;
  request = EvaluateFirstBraces(ReplaceAll(std::move(request), "[zoom]", FormatInt(value)));
  SendCommand(request);
}

void CCameraControl::PtzMoveToCenter(int width, int height, int x, int y) {
  std::string request = BuildCommandRequest("ptz_movetocenter");
  if (request.empty()) return;
  request = ReplaceAll(std::move(request), "[width]", FormatInt(width));
  request = ReplaceAll(std::move(request), "[height]", FormatInt(height));
  request = ReplaceAll(std::move(request), "[x]", FormatInt(x));
  request = ReplaceAll(std::move(request), "[y]", FormatInt(y));
  SendCommand(EvaluateFirstBraces(std::move(request)));
}

#endif

void CCameraControl::NotSupportedA() {
  throw KestraLib::CException_LogicError(kControlBuild.revision, kControlSource, kControlBuild.notSupportedALine,
                                         nullptr);
}

void CCameraControl::NotSupportedB() {
  throw KestraLib::CException_LogicError(kControlBuild.revision, kControlSource, kControlBuild.notSupportedBLine,
                                         nullptr);
}

// One exchange ----------------------------------------------------------------------------------

std::unique_ptr<CException> CCameraControl::CreateSocketException(const CControlSocket& socket, int line) {
  // Types 1 and 3 carry the socket's code, type 2 the HTTP status with its reason phrase. A code
  // of 0 yields null even when a type is set.
  const int type = socket.m_nErrorType;
  int code = 0;
  std::wstring message;
  if (type == 1 || type == 3) {
    code = socket.m_nErrorCode;
  } else if (type == 2) {
    code = socket.m_nStatusCode;
    message = control::ToWide(socket.m_strReason);
  } else {
    return nullptr;
  }
  if (code == 0) return nullptr;
  return CExceptionParse::CreateException(type, code, message, kControlSource, "", line);
}

void CCameraControl::RaiseConnectError(std::unique_ptr<CControlSocket> socket, int line) {
  // Copied out first, since the socket is gone by the time the exception is created.
  const int code = socket->m_nErrorCode;
  // The socket's handles are given back before the mapping file is read.
  socket.reset();
  ThrowMappedException(CExceptionParse::CreateException(1, code == 0 ? -1 : code, L"", kControlSource, "", line));
  // Reached only if the mapped throw returns, which a [[noreturn]] function must not do itself.
  throw KestraLib::CException_LogicError(kControlBuild.revision, kControlSource, line, nullptr);
}

bool CCameraControl::OpenControlSocket() {
  // The old connection goes first and m_socket stays null until the new one is connected, so a
  // failure in between leaves no half-open socket behind.
  if (m_socket) {
    m_socket->Close();
    m_socket.reset();
  }
  auto socket = std::make_unique<CControlSocket>();
  if (!socket->Create(1, 6, 0)) {
    // The command cannot be sent: raised rather than reported as sent.
    RaiseConnectError(std::move(socket), kControlBuild.connectLine);
  }
  const std::string host = ToBytes(m_relay ? m_network.GetCameraAgentServer() : m_network.GetServer());
  const int port = m_relay ? m_network.GetCameraAgentPort() : m_network.GetPort();
  bool connected;
#if KESTRA_PTZ_BUILD == 1
  connected = socket->CMyLockedSocket::Connect(host, port);
#else
  connected = socket->Connect(host, port);
#endif
  if (!connected) {
    // Replaces whatever code the attempt left, so that all failed connections map to the same
    // exception.
    socket->m_nErrorCode = 258;
    RaiseConnectError(std::move(socket), kControlBuild.connectLine);
  }
  m_socket = std::move(socket);
  return true;
}

void CCameraControl::SendCommand(const std::string& request) {
  OpenControlSocket();
  if (!m_socket) return;
  CControlSocket& socket = *m_socket;
  // Cleared before sending: a quick answer could otherwise be marked by the receive thread and
  // then wiped here.
  socket.SetResponseReady(0);
#if KESTRA_PTZ_BUILD == 1
  if (!request.empty()) socket.SendViaProxy(request.data(), static_cast<int>(request.size()), 0);
#else
  if (!request.empty()) socket.Send(request.data(), static_cast<int>(request.size()), 0);
#endif
  socket.WaitForResponse();
  if (socket.m_bResponseReady) {
    const int status = socket.m_nStatusCode;
    // A status of 0 passes as well as 200 and 204. A 404 becomes error type 2, from which
    // CreateSocketException takes the status and reason.
    if (status != 0 && status != 200 && status != 204) {
      socket.m_nErrorType = 2;
      socket.m_nErrorCode = status;
    }
  }
  if (socket.m_nErrorType != 0) {
    std::unique_ptr<CException> error = CreateSocketException(socket, kControlBuild.commandLine);
    if (error) ThrowMappedException(std::move(error));
  }
}

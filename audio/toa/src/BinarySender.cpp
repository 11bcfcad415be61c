/*
 * Sends the host's audio to a camera's talk-back port. PutAudio queues copies of the blocks on the
 * host's side. The worker's ThreadMain takes them and passes them to a session, which cuts them
 * into frames of equal length, paces them and sends each as one or two RTP packets over UDP. The
 * session makes no stream of its own: it attaches to the camera's running stream in the registry,
 * which must exist before the worker starts, and learns its own port and the camera's from it. An
 * error pair set in the session decides how the worker reports its end to the callback.
 */
#include "toa/BinarySender.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "KestraLib/TimeStamp.h"
#include "net/ExceptionParse.h"
#include "net/SocketHelpers.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "platform/trace.h"

#include <arpa/inet.h>

#include <cstring>
#include <ctime>

using namespace KestraLib;
using namespace platform;

namespace toa {

namespace {

const char kSource[] = "AudioOutThread";
const char kRevision[] = "$Rev: 1257 $";
constexpr int kEndLine = 205;
// A frame of 20 ms is therefore 20 x 16 = 320 bytes, or 160 units of 16 bits.
constexpr int kBytesPerMs = 16;
// Counts the 52-byte media header, so 1188 bytes of audio fit in the first packet: 74 ms (1184
// bytes) goes out whole, 75 ms (1200 bytes) is split.
constexpr int kFirstPart = 1240;
constexpr std::size_t kMaxQueued = 4;  // blocks the worker takes one by one, oldest first
constexpr std::uint32_t kToaEpochOffset = 2209021200u;  // 1900 to 1970, plus 9 hours

// The leading decimal digits of the text; 0 when it has none.
int LeadingNumber(const std::wstring& text) {
  long value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    value = value * 10 + (c - L'0');
    // Stops before a long row of digits can overflow; the result is then above a million, which
    // the caller's range check refuses.
    if (value > 1000000) break;
  }
  return static_cast<int>(value);
}

}  // namespace

// ---- CRtpMaker ----

CRtpMaker::CRtpMaker() : m_generator(std::random_device{}()) {}

// Draws new starting numbers from the same generator, so a restarted sender does not continue the
// old numbering.
void CRtpMaker::Reset() {
  payloadType = 97;
  m_frames.clear();
  std::uniform_int_distribution<int> draw(0, 32767);
  timestamp = static_cast<std::uint32_t>(draw(m_generator));
  ssrc = static_cast<std::uint32_t>(draw(m_generator));
  sequence = static_cast<std::uint16_t>(draw(m_generator));
}

// The timestamp moves on here and not in NextPacket, so each added frame must be fetched before
// the next is added; otherwise both would carry the later timestamp.
bool CRtpMaker::AddFrame(const std::uint8_t* data, int size, std::uint32_t increment) {
  if (data == nullptr || size < 0 || size > 4194304) return false;
  m_frames.emplace_back(data, data + size);
  timestamp += increment;
  return true;
}

// The packet lies in the maker's own buffer and holds only until the next call. A frame leaves the
// queue whole, and bytes beyond kMaxPayload are not sent, so a longer frame has to be split before
// AddFrame.
int CRtpMaker::NextPacket(const std::uint8_t** out, bool marker) {
  if (out == nullptr || m_frames.empty()) return 0;
  m_packet[0] = 0x80;
  m_packet[1] = static_cast<std::uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7F));
  m_packet[2] = static_cast<std::uint8_t>(sequence >> 8);
  m_packet[3] = static_cast<std::uint8_t>(sequence);
  for (int i = 0; i < 4; ++i) {
    m_packet[4 + i] = static_cast<std::uint8_t>(timestamp >> (24 - 8 * i));
    m_packet[8 + i] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * i));
  }
  ++sequence;
  const std::vector<std::uint8_t>& frame = m_frames.front();
  const int size = static_cast<int>(std::min<std::size_t>(frame.size(), kMaxPayload));
  std::memcpy(m_packet.data() + 12, frame.data(), static_cast<std::size_t>(size));
  m_frames.pop_front();
  *out = m_packet.data();
  return size + 12;
}

// ---- CUdpSock ----

CUdpSock::~CUdpSock() { Close(); }

void CUdpSock::Close() {
  if (m_socket != INVALID_SOCKET) platform::closesocket(m_socket);
  m_socket = INVALID_SOCKET;
  m_port = -1;
}

// Any socket already held is closed first, so a failed Open leaves none open.
bool CUdpSock::Open(int port) {
  Close();
  m_socket = platform::socket(AF_INET, SOCK_DGRAM, 0);
  if (m_socket == INVALID_SOCKET) {
    m_error = WSAGetLastError();
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  if (port < 1 || port > 65535 || platform::bind(m_socket, local) != 0) {
    // The code is read before Close, whose own socket call could replace it; a port outside 1 to
    // 65535 never reached the bind and gets -1.
    m_error = port < 1 || port > 65535 ? -1 : WSAGetLastError();
    Close();
    return false;
  }
  SetTimeoutOption(m_socket, SO_RCVTIMEO, 500);
  SetTimeoutOption(m_socket, SO_SNDTIMEO, 500);
  const int size = 262144;
  platform::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  m_port = port;
  return true;
}

// Answers -1 when the wait fails and 0 when nothing came within 500 ms; the bytes handed out stay
// valid until the next Receive.
int CUdpSock::Receive(const std::uint8_t** out) {
  const int ready = SelectReadable(m_socket, 500);
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  const int n = platform::recvfrom(m_socket, reinterpret_cast<char*>(m_buffer.data()), static_cast<int>(m_buffer.size()),
                                   0, nullptr);
  if (out != nullptr) *out = m_buffer.data();
  return n;
}

int CUdpSock::SendTo(const std::uint8_t* data, int length, const sockaddr_in& address) {
  if (data == nullptr || length <= 0) return 0;
  const int n = platform::sendto(m_socket, reinterpret_cast<const char*>(data), length, 0, address);
  // 10035 (would block) is passing and is not kept as the socket's error.
  if (n < 0 && WSAGetLastError() != 10035) m_error = WSAGetLastError();
  return n;
}

// ---- CAudioOutSession ----

CAudioOutSession::CAudioOutSession(INetworkThreadCallback* callback, int framesize, const CNetworkConfig& network)
    : m_framesize(framesize), m_network(network), m_callback(callback) {}

// Fills the parts of the media header that stay the same; the time in bytes 0 to 3 is written for
// each frame by SendFrame. The MAC text is read as two hex digits per byte without separators, and
// text that is not hex throws, which ends the attachment in ThreadMain.
void CAudioOutSession::FillHeader() {
  m_macText = GetLocalMacAddress();
  m_addressText = GetLocalHostAddress();
  m_header.fill(0);
  for (int i = 0; i < 6 && m_macText.size() >= static_cast<std::size_t>(2 * i + 2); ++i)
    m_header[4 + i] = static_cast<std::uint8_t>(std::stoi(m_macText.substr(2 * i, 2), nullptr, 16));
  in_addr address{};
  if (inet_pton(AF_INET, m_addressText.c_str(), &address) == 1) std::memcpy(&m_header[10], &address, 4);
  m_header[18] = 1;
  m_header[19] = static_cast<std::uint8_t>(m_framesize & 0xFF);
}

bool CAudioOutSession::AttachToStream() {
  m_stream = FindStreamThread(m_network.GetServer(), m_network.GetPort(), false);
  if (!m_stream) {
    // With no stream to report the start, the session does it, so the callback sees a start before
    // the end that ThreadMain reports.
    if (m_callback != nullptr) m_callback->OnAfterThreadStart(CTimeStamp());
    errorType = 2;
    errorCode = -5;
    errorText = "Can't start AudioOut before IMotionAudioThread created!";
    return false;
  }
  FillHeader();
  // The camera's address once: the Server text as a dotted IPv4 address (a name gives none, and
  // then no audio reaches the camera).
  m_serverKnown = inet_pton(AF_INET, SocketWideToNarrow(m_network.GetServer()).c_str(), &m_server) == 1;
  // The callback goes in before talk-back is switched on, because the switch reports its states to
  // it.
  m_stream->SetAudioOutCallback(m_callback);
  m_stream->SetAudioOutEnable(true);
  if (!m_udp.Open(m_stream->GetAudioPort() + 2)) {
    // No audio could reach the camera: the end says why.
    errorType = 1;
    // Must not be 0, which ThreadMain would read as no error from the session.
    errorCode = m_udp.LastError() != 0 ? m_udp.LastError() : -1;
    DetachFromStream();
    return false;
  }
  m_firstMaker.Reset();
  m_secondMaker.Reset();
  return true;
}

// The registry lock is held throughout, and taken before the stream's own locks as the lock order
// demands. A stream that has since replaced this one under the same server and port is left alone.
void CAudioOutSession::DetachFromStream() {
  try {
    std::lock_guard<std::mutex> registry(RegistryLock());
    const auto found = FindStreamThread(m_network.GetServer(), m_network.GetPort(), true);
    if (found && found == m_stream) {
      m_stream->SetAudioOutEnable(false);
      m_stream->SetAudioOutCallback(nullptr);
    }
  } catch (...) {
  }
}

bool CAudioOutSession::CheckStream() {
  if (!m_stream || !IsStreamRegistered(m_stream.get())) {
    errorType = 2;
    errorCode = -4;
    return false;
  }
  if (m_stream->HasFinished()) {
    // A stream that ended without an error gives code 0 here, and ThreadMain then reports its own
    // default.
    errorType = m_stream->GetErrorType();
    errorCode = m_stream->GetErrorCode();
    errorText = m_stream->GetErrorText();
    return false;
  }
  return true;
}

// Bytes that do not fill a frame wait for the next block: with 20 ms frames, 1000 bytes give three
// frames and leave 40 bytes.
void CAudioOutSession::SendAudio(const std::uint8_t* bytes, int length, const std::function<bool(int)>& waitStop) {
  if (length > 0) m_pending.insert(m_pending.end(), bytes, bytes + length);
  const std::size_t frame = static_cast<std::size_t>(m_framesize) * kBytesPerMs;
  if (m_lastSendTick == 0) m_lastSendTick = GetTickCount64();
  while (m_pending.size() >= frame) {
    // Signed, so that a late frame gives a negative wait and goes at once. Last send at 1000, 20
    // ms frames, now 1005: the wait is 14 ms.
    const std::int64_t wait = static_cast<std::int64_t>(m_lastSendTick + m_framesize) - 1 -
                              static_cast<std::int64_t>(GetTickCount64());
    if (wait > 0 && waitStop(static_cast<int>(wait))) return;
    SendFrame(m_pending.data(), static_cast<int>(frame));
    // Counted from the real send, so a delay moves the later frames back instead of releasing them
    // in a burst.
    m_lastSendTick = GetTickCount64();
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(frame));
  }
}

void CAudioOutSession::SendFrame(const std::uint8_t* bytes, int count) {
  const std::uint32_t seconds = static_cast<std::uint32_t>(std::time(nullptr)) + kToaEpochOffset;
  // Least significant byte first, unlike the RTP header's own fields.
  for (int i = 0; i < 4; ++i) m_header[i] = static_cast<std::uint8_t>(seconds >> (8 * i));
  m_header[19] = static_cast<std::uint8_t>(m_framesize & 0xFF);
  std::vector<std::uint8_t>& data = m_frame;  // reused: its room stays from frame to frame
  data.assign(m_header.begin(), m_header.end());
  data.insert(data.end(), bytes, bytes + count);
  if (count % 2 == 0) {
    // Host order to big-endian.
    for (std::size_t k = 52; k + 1 < data.size(); k += 2) {
      // On a little-endian host the sample 0x1234 lies as 34 12 and leaves as 12 34; copying
      // through a local avoids a misaligned read.
      std::uint16_t unit;
      std::memcpy(&unit, &data[k], 2);
      data[k] = static_cast<std::uint8_t>(unit >> 8);
      data[k + 1] = static_cast<std::uint8_t>(unit & 0xFF);
    }
  }
  const int total = static_cast<int>(data.size());
  const bool split = total > kFirstPart;
  const int first = split ? kFirstPart : total;
  const std::uint8_t* packet = nullptr;
  m_firstMaker.AddFrame(data.data(), first, 9000);
  // The marker bit goes on the last packet of a frame, so here only when there is no second one.
  int length = m_firstMaker.NextPacket(&packet, !split);
  SendPacket(packet, length);
  if (split) {
    // Both packets share one timestamp, which marks them as one frame, and the numbering runs on
    // across the two makers: first 100, second 101, next frame 102.
    m_secondMaker.timestamp = m_firstMaker.timestamp;
    m_secondMaker.ssrc = m_firstMaker.ssrc;
    m_secondMaker.sequence = m_firstMaker.sequence;
    m_secondMaker.AddFrame(data.data() + first, total - first, 0);
    length = m_secondMaker.NextPacket(&packet, true);
    SendPacket(packet, length);
    m_firstMaker.sequence = m_secondMaker.sequence;
  }
}

// Packets are dropped silently while the camera's address or talk-back port is unknown; the port
// is asked for again with each packet until known, then kept for the session.
void CAudioOutSession::SendPacket(const std::uint8_t* packet, int length) {
  if (packet == nullptr || length <= 0 || !m_stream || !m_serverKnown) return;
  if (m_destinationPort == 0) {
    // The stream may have been replaced; only a registered stream's session is read.
    if (!IsStreamRegistered(m_stream.get())) return;
    const int port = m_stream->GetTalkbackPort();
    if (port <= 0 || port > 65535) return;
    m_destinationPort = static_cast<std::uint16_t>(port);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(m_destinationPort);
  to.sin_addr = m_server;
  m_udp.SendTo(packet, length, to);
}

// ---- CAudioOutThread ----

CAudioOutThread::CAudioOutThread(const CNetworkConfig& network, const CAudioOutConfig& audioOut,
                                 INetworkThreadCallback* callback)
    : m_network(network), m_audioOut(audioOut), m_callback(callback) {}

CAudioOutThread::~CAudioOutThread() = default;

void CAudioOutThread::ReadParameters(const std::map<std::wstring, std::wstring>& parameters) {
  m_parameters = parameters;
  const auto it = m_parameters.find(L"framesize");
  if (it == m_parameters.end()) return;
  // "20ms" reads as 20, while text without a leading digit reads as 0 and is refused below; a
  // missing entry keeps the present value.
  const int value = LeadingNumber(it->second);
  if (value < kMinFrameSize || value > kMaxFrameSize)
    throw CException_UserDataError(kRevision, kSource, 0, L"Bad framesize (1 to 165 ms).");
  m_framesize = value;
}

void CAudioOutThread::PutAudio(std::unique_ptr<CBlockHandle> audio) {
  if (!audio || audio->IsEmpty()) return;
  const IBinaryBlock* block = audio->GetBlock();
  if (block == nullptr || block->GetSize() <= 0) return;
  const auto* data = static_cast<const std::uint8_t*>(block->GetData());
  // Copied before the lock is taken, so the worker never waits for the copying.
  std::vector<std::uint8_t> copy(data, data + block->GetSize());
  std::lock_guard<std::mutex> hold(m_queueLock);
  m_queue.push_back(std::move(copy));
  // More than kMaxQueued waiting leaves the worker only the newest: the older ones beyond that
  // bound are dropped now, so that a queue no worker takes (before the start, after the end)
  // stays bounded.
  while (m_queue.size() > kMaxQueued + 1) m_queue.pop_front();
}

std::size_t CAudioOutThread::QueuedBlocks() const {
  std::lock_guard<std::mutex> hold(m_queueLock);
  return m_queue.size();
}

bool CAudioOutThread::TakeNext(std::vector<std::uint8_t>* buffer) {
  std::lock_guard<std::mutex> hold(m_queueLock);
  if (m_queue.empty()) return false;
  // PutAudio keeps one block more than kMaxQueued so that this case can arise: with five waiting,
  // the fifth is sent and four are dropped.
  if (m_queue.size() > kMaxQueued) {
    // The sender fell behind: only the newest block is sent.
    *buffer = std::move(m_queue.back());
    m_queue.clear();
  } else {
    *buffer = std::move(m_queue.front());
    m_queue.pop_front();
  }
  return true;
}

void CAudioOutThread::ThreadMain() {
  m_errorType = m_errorCode = 0;
  m_errorText.clear();
  CAudioOutSession session(m_callback, m_framesize, m_network);
  bool attached = false;
  try {
    // An exception leaves attached false, so the loop is skipped and the end is still reported.
    attached = session.AttachToStream();
  } catch (...) {
  }
  std::uint64_t noted = GetTickCount64();
  const auto waitStop = [this](int ms) {
    return m_worker.WaitStopOrTimeout(static_cast<DWORD>(ms)) != WAIT_TIMEOUT;
  };
  while (attached) {
    if (m_worker.IsRequiredStop()) {
      session.DetachFromStream();
      break;
    }
    if (GetTickCount64() - noted > static_cast<std::uint64_t>(CRtspMulticastThread::kCheckIntervalMs)) {
      attached = session.CheckStream();
      noted = GetTickCount64();
      if (!attached) break;
    }
    std::vector<std::uint8_t> buffer;
    if (!TakeNext(&buffer)) {
      // PutAudio signals nothing, so the queue is polled every 10 ms; a stop cuts the wait short.
      m_worker.WaitStopOrTimeout(10);
      continue;
    }
    try {
      session.SendAudio(buffer.data(), static_cast<int>(buffer.size()), waitStop);
    } catch (...) {
    }
  }
  // An end nobody asked for must carry an error; 10054 (connection reset) stands unless the
  // session has a more precise one.
  if (!m_worker.IsRequiredStop() && m_errorCode == 0) {
    m_errorType = 1;
    m_errorCode = 10054;
  }
  if (session.errorCode != 0) {
    m_errorType = session.errorType;
    m_errorCode = session.errorCode;
    m_errorText = session.errorText;
  }
  if (m_callback != nullptr) {
    const CTimeStamp now;
    if (m_errorCode != 0) {
      const auto error = CExceptionParse::CreateException(m_errorType, m_errorCode, platform::Utf8ToWide(m_errorText),
                                                          kSource, kRevision, kEndLine);
      m_callback->OnBeforeThreadStop(now, error.get());
    } else {
      // Cleanup is told only for an end without error.
      m_callback->OnEnterCleanup(now);
      m_callback->OnBeforeThreadStop(now, nullptr);
    }
  }
}

// ---- CBinarySender ----

void CBinarySender::Initialize(const ParameterMap& parameters, const CNetworkConfig& network,
                               const CAudioOutConfig& audioOut) {
  m_parameters = parameters;
  m_network = network;
  m_audioOut = audioOut;
}

void CBinarySender::StartAudioOutThread(std::unique_ptr<IAudioOutThread>& thread, INetworkThreadCallback* callback) {
  auto made = std::make_unique<CAudioOutThread>(m_network, m_audioOut, callback);
  // Before Start, as the worker reads the frame size when it begins; a bad value throws here and
  // leaves the caller's thread untouched.
  made->ReadParameters(m_parameters);
  made->Start();
  thread.reset();
  thread = std::move(made);
}

}  // namespace toa

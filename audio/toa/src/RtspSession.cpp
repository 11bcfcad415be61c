/*
 * Receives a camera's RTP stream over UDP and turns it into whole motion and audio frames. Open
 * binds a listening TCP socket and two UDP sockets, and from then on OnReceive passes the camera's
 * datagrams to OnPacket, which checks and copies them into one queue for each medium. The host
 * side calls GetFrame, which joins the packets at the front of a queue once a later packet shows
 * that the frame has ended. Both sides share the queues and one byte count under two mutexes,
 * taken in the same order everywhere. DrainLifeCheck serves the TCP socket separately, one
 * connection a call.
 */
#include "toa/RtspSession.h"

#include "platform/trace.h"
#include "rtsp/RtspSession.h"
#include "toa/RtspMulticastThread.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

using namespace platform;

namespace toa {

namespace {

constexpr int kMaxDatagram = 65536;
// Bounds one OnReceive call, so a steady stream of datagrams cannot keep it in its loop.
constexpr int kReadsPerNotification = 64;
constexpr int kAddressInUse = 10048;  // WSAEADDRINUSE
constexpr int kMaxLifeCheckDrain = 1 << 20;  // bytes read from one life-check connection

// Indexed by the code minus one, so the order matters: code 1 is 720x480 and code 9 is 176x144.
constexpr ToaResolution kResolutions[] = {{720, 480}, {720, 240}, {640, 480}, {320, 240}, {160, 120},
                                          {720, 576}, {720, 288}, {352, 288}, {176, 144}};

// The four bytes stay in network order, which is enough because timestamps are only compared for
// equality. The packet must hold at least 8 bytes; OnPacket queues none below 12.
std::uint32_t Timestamp(const CRtspSession::CRtspData& packet) {
  std::uint32_t value;
  std::memcpy(&value, packet.bytes.get() + 4, 4);
  return value;
}

// The mask removes the marker bit, so a marked packet still belongs to the same run as its
// unmarked neighbours.
int PayloadType(const CRtspSession::CRtspData& packet) { return packet.bytes[1] & 0x7F; }

}  // namespace

ToaResolution ResolutionOfCode(int code) {
  if (code >= 1 && code <= 9) return kResolutions[code - 1];
  return {320, 240};
}

// Returns where the payload starts, or -1 if the headers do not fit. With first byte 0x91 and a
// one-word extension the result is 12 + 4 + 4 + 4 = 24. An offset equal to the length is valid and
// means an empty payload.
int RtpPayloadOffset(const std::uint8_t* packet, int length) {
  if (packet == nullptr || length < 12) return -1;
  const int csrc = packet[0] & 0x0F;
  int offset = 12 + 4 * csrc;
  if (packet[0] & 0x10) {
    // The extension's own 4-byte header must be present before its length field is read.
    if (length < offset + 4) return -1;
    const int words = (packet[offset + 2] << 8) | packet[offset + 3];
    offset += 4 + 4 * words;
  }
  return offset <= length ? offset : -1;
}

CRtspSession::CRtspData::CRtspData(const std::uint8_t* data, int size)
    : bytes(new std::uint8_t[static_cast<std::size_t>(std::max(size, 1))]), length(size) {
  if (size > 0) std::memcpy(bytes.get(), data, static_cast<std::size_t>(size));
}

// ---- the sockets ----

CRtspSession::CRtpSessionSocket::CRtpSessionSocket(CRtspSession* owner, int index)
    : m_owner(owner),
      m_index(index),
      m_buffer(index == 0 ? 0 : static_cast<std::size_t>(std::clamp(ModuleRtpBufferSize.load(), 1, kMaxDatagram)) + 10) {}

// The flag goes up before Close, so an OnReceive still in its loop stops handing packets to the
// owner.
CRtspSession::CRtpSessionSocket::~CRtpSessionSocket() {
  m_closing = 1;
  Close();
}

// Returns the bound port, or 0 with the reason in m_lastBindError. The bind lock is held from the
// search to the return, so another holder of the lock cannot take the port found here before it is
// bound.
int CRtspSession::CRtpSessionSocket::BindInRange(int type, int protocol, int firstPort, int endPort) {
  const auto bindLock = AcquireRtpBindLock();
  int port = FindFreeRtpPortPair(firstPort, endPort);
  if (port < 0) {
    // No pair left to try: every pair was in use, or the range holds none.
    const int first = firstPort + (firstPort & 1);
    // Tells a full range from one without an even pair: 31000 to 31001 gives the in-use error,
    // while 31001 to 31001 rounds up to 31002 and gives -1.
    m_lastBindError = first + 1 <= endPort ? kAddressInUse : -1;
    return 0;
  }
  // Stopping below endPort keeps the odd port of each pair inside the range as well.
  while (port < endPort) {
    const SOCKET s = platform::socket(AF_INET, type, protocol);
    if (s == INVALID_SOCKET) {
      m_lastBindError = WSAGetLastError();
    } else {
      SetTimeoutOption(s, SO_RCVTIMEO, m_nTimeout);
      SetTimeoutOption(s, SO_SNDTIMEO, m_nTimeout);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = htonl(INADDR_ANY);
      local.sin_port = htons(static_cast<std::uint16_t>(port));
      bool ready = platform::bind(s, local) == 0;
      if (!ready) m_lastBindError = WSAGetLastError();
      // The life-check socket listens before its receive loop watches it.
      if (ready && type == SOCK_STREAM && ::listen(s, 5) != 0) {
        m_lastBindError = WSAGetLastError();
        ready = false;
      }
      // Attached last, because notifications may arrive from here on and the socket must already
      // be bound and configured.
      if (ready && AttachEvents(s)) return port;
      if (ready) m_lastBindError = -1;
      // A failed attach may or may not have stored the handle. Close releases a stored one,
      // otherwise it is closed directly, so it is neither leaked nor closed twice.
      if (m_hSocket.load() == s) {
        Close();
      } else {
        platform::closesocket(s);
      }
    }
    port += 2;
  }
  return 0;
}

// An empty datagram has no pending bytes but must still be read off the socket, so both UDP
// sockets report data whatever the count.
bool CRtspSession::CRtpSessionSocket::HasDataToReceive(unsigned long pending, int error) {
  return m_index != 0 || CMyLockedSocket::HasDataToReceive(pending, error);
}

void CRtspSession::CRtpSessionSocket::OnReceive(int error) {
  if (error != 0 || m_index == 0 || m_closing || m_owner->m_closing) return;
  // A call that arrives while another is reading returns at once, since both would write into the
  // same buffer. The guard below clears the flag on every way out.
  if (m_busy.exchange(1) != 0) return;
  struct ClearBusy {
    std::atomic<int>& busy;
    ~ClearBusy() { busy = 0; }
  } clear{m_busy};
  const int room = static_cast<int>(m_buffer.size()) - 10;
  for (int i = 0; i < kReadsPerNotification; ++i) {
    sockaddr_in from{};
    const int n = platform::recvfrom(m_hSocket.load(), reinterpret_cast<char*>(m_buffer.data()), room, 0, &from);
    // Negative means nothing more to read or an error. Zero is an empty datagram, and the loop
    // goes on.
    if (n < 0) break;
    // Only the camera's datagrams.
    if (from.sin_addr.s_addr != m_source.load()) continue;
    // Only the motion socket sets the talk-back port, from the sender's source port: 5000 gives
    // 5004.
    if (m_index == 1) m_owner->m_talkbackPort = ntohs(from.sin_port) + 4;
    if (n > 0 && !m_closing) {
      try {
        // An exception, such as a failed allocation for the copy, costs this one packet and does
        // not leave the receive loop.
        m_owner->OnPacket(m_index, n, m_buffer.data());
      } catch (...) {
      }
    }
  }
}

// ---- the session ----

CRtspSession::CRtspSession() = default;

// The sockets go first, while the queues and mutexes their callbacks use still exist.
CRtspSession::~CRtspSession() {
  m_closing = 1;
  m_motionSocket.reset();
  m_audioSocket.reset();
  if (m_lifeCheckConnection != INVALID_SOCKET) platform::closesocket(m_lifeCheckConnection);
  m_lifeCheckSocket.reset();
}

bool CRtspSession::Open(const char* server, int firstPort, int endPort) {
  m_lifeCheckPort = m_motionPort = m_audioPort = 0;
  if (server == nullptr) return false;
  m_lifeCheckSocket = std::make_unique<CRtpSessionSocket>(this, 0);
  m_motionSocket = std::make_unique<CRtpSessionSocket>(this, 1);
  m_audioSocket = std::make_unique<CRtpSessionSocket>(this, 2);
  const int bufSize = ModuleRtpBufferSize.load();

  m_lifeCheckPort = m_lifeCheckSocket->BindInRange(SOCK_STREAM, 0, firstPort, endPort);
  if (m_lifeCheckPort <= 0) {
    m_bindError = m_lifeCheckSocket->LastBindError();
    return false;
  }
  platform::setsockopt(m_lifeCheckSocket->Handle(), SOL_SOCKET, SO_RCVBUF, &bufSize, sizeof bufSize);

  // The camera's address filters the datagrams from the first one the receive thread reads.
  in_addr camera{};
  if (!platform::ResolveIPv4(server, &camera)) {
    const int error = WSAGetLastError();
    m_bindError = error != 0 ? error : -1;
    return false;
  }
  const auto openMedium = [&](CRtpSessionSocket& socket, int& port) {
    socket.SetSourceFilter(camera.s_addr);
    port = socket.BindInRange(SOCK_DGRAM, 0, firstPort, endPort);
    if (port <= 0) {
      m_bindError = socket.LastBindError();
      return false;
    }
    platform::setsockopt(socket.Handle(), SOL_SOCKET, SO_RCVBUF, &bufSize, sizeof bufSize);
    if (!socket.SetPeer(server, port)) {
      m_bindError = socket.m_nErrorCode != 0 ? socket.m_nErrorCode.load() : -1;
      return false;
    }
    return true;
  };
  if (!openMedium(*m_motionSocket, m_motionPort) || !openMedium(*m_audioSocket, m_audioPort)) {
    OutputDebugString("[KestraLib] Cannot bind RTP port");
    return false;
  }
  return true;
}

// The copy is needed because the socket reuses its buffer for the next datagram. Packets whose
// headers do not fit are dropped here, so GetFrame can use RtpPayloadOffset without testing for
// -1.
void CRtspSession::OnPacket(int index, int length, const std::uint8_t* bytes) {
  if (index != 1 && index != 2) return;
  if (RtpPayloadOffset(bytes, length) < 0) return;
  auto packet = std::make_unique<CRtspData>(bytes, length);
  std::lock_guard<std::mutex> queue(m_queueLock);
  std::lock_guard<std::mutex> hold(m_packetLock);
  // The queues never hold more than the limit: a packet beyond it raises the overflow instead.
  if (m_queuedBytes + length > m_keepBufferLimit.load()) {
    m_overflow = 1;
    return;
  }
  m_queuedBytes += length;
  (index == 1 ? m_motionQueue : m_audioQueue).push_back(std::move(packet));
}

// Covers a limit lowered below what is already queued. The flag is not cleared when the queues
// shrink again.
bool CRtspSession::CheckKeepBufferOverflow() {
  if (m_queuedBytes > m_keepBufferLimit.load()) m_overflow = 1;
  return m_overflow != 0;
}

// Returns true if the header is the camera's and must be skipped; otherwise its bytes stay in the
// frame. GetFrame calls this with both locks held, so PushMotionConfig must not call back into
// HasFrame or GetFrame on the same thread.
bool CRtspSession::ReadToaHeader(int medium, const std::uint8_t* header) {
  if (std::memcmp(header + kToaAddressOffset, &m_cameraAddress, 4) != 0) return false;
  if (medium == kAudio) return true;
  const int code = header[kToaCodeOffset];
  if (code == m_lastResolutionCode) return true;
  const bool first = m_lastResolutionCode < 0;
  // Stored before the work below, so a code whose config cannot be built is not tried again for
  // each packet.
  m_lastResolutionCode = code;
  const ToaResolution size = ResolutionOfCode(code);
  try {
    KestraLib::CMotionConfig sized(m_motionConfig, size.width, size.height);
    // The first code of a stream always announces the size, so that frames reach the host also
    // when the configured resolution already equals it.
    if (first || sized != m_motionConfig) {
      m_motionConfig = sized;
      if (m_owner != nullptr) m_owner->PushMotionConfig(sized);
    }
  } catch (...) {
  }
  return true;
}

// Counts the packets at the front that share timestamp and payload type. Timestamps 1000, 1000,
// 4600 give 2, but 1000, 1000 alone give 0, because more of that frame may still come.
std::size_t CRtspSession::FrontRun(const std::deque<std::unique_ptr<CRtspData>>& queue) {
  if (queue.empty()) return 0;
  const std::uint32_t timestamp = Timestamp(*queue.front());
  const int payloadType = PayloadType(*queue.front());
  std::size_t run = 0;
  while (run < queue.size() && Timestamp(*queue[run]) == timestamp && PayloadType(*queue[run]) == payloadType) ++run;
  return run < queue.size() ? run : 0;
}

bool CRtspSession::HasFrame(int medium) {
  std::lock_guard<std::mutex> queueHold(m_queueLock);
  std::lock_guard<std::mutex> packetHold(m_packetLock);
  return FrontRun(medium == kMotion ? m_motionQueue : m_audioQueue) > 0;
}

std::unique_ptr<ToaFrame> CRtspSession::GetFrame(int medium) {
  std::lock_guard<std::mutex> queueHold(m_queueLock);
  std::lock_guard<std::mutex> packetHold(m_packetLock);
  CheckKeepBufferOverflow();
  auto& queue = medium == kMotion ? m_motionQueue : m_audioQueue;
  const std::size_t run = FrontRun(queue);
  if (run == 0) return nullptr;
  const int payloadType = PayloadType(*queue.front());

  // Sizing pass: where each payload starts once its RTP and media headers are skipped.
  std::vector<int> starts(run);
  std::size_t total = 0;
  for (std::size_t i = 0; i < run; ++i) {
    const CRtspData& packet = *queue[i];
    int start = RtpPayloadOffset(packet.bytes.get(), packet.length);
    // Strictly greater: a payload of exactly the header's size is kept as data. For motion this
    // call may also announce a new picture size before the frame is returned.
    if (packet.length - start > kToaHeaderSize && ReadToaHeader(medium, packet.bytes.get() + start))
      start += kToaHeaderSize;
    starts[i] = start;
    total += static_cast<std::size_t>(packet.length - start);
  }
  auto frame = std::make_unique<ToaFrame>();
  frame->payloadType = payloadType;
  // With the space reserved, the inserts below do not reallocate, so an allocation failure happens
  // before any packet has left the queue.
  frame->data.reserve(total);
  for (std::size_t i = 0; i < run; ++i) {
    const CRtspData& packet = *queue.front();
    const std::uint8_t* payload = packet.bytes.get() + starts[i];
    const int size = packet.length - starts[i];
    const std::size_t at = frame->data.size();
    frame->data.insert(frame->data.end(), payload, payload + size);
    // Swapping restarts at each packet's first byte, so an odd length in one packet does not shift
    // the pairs of the next.
    if (medium == kAudio) {
      // Big-endian 16-bit units to host order; a trailing odd byte keeps its value.
      for (std::size_t k = at; k + 1 < frame->data.size(); k += 2) {
        const std::uint16_t unit = static_cast<std::uint16_t>((frame->data[k] << 8) | frame->data[k + 1]);
        std::memcpy(&frame->data[k], &unit, 2);
      }
    }
    // Comes before the pop, which destroys the packet that the reference names.
    m_queuedBytes -= packet.length;
    queue.pop_front();
  }
  return frame;
}

void CRtspSession::DrainLifeCheck() {
  if (!m_lifeCheckSocket) return;
  if (m_lifeCheckConnection == INVALID_SOCKET) {
    const SOCKET listening = m_lifeCheckSocket->Handle();
    if (listening == INVALID_SOCKET) return;
    const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted < 0) return;
    m_lifeCheckConnection = accepted;
  }
  pollfd entry{m_lifeCheckConnection, POLLIN, 0};
  // Unread bytes at close would make TCP send a reset instead of an orderly end. The zero timeout
  // and the byte limit keep a silent or endless sender from holding the caller.
  if (::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN)) {
    char piece[1024];
    ssize_t n;
    for (int read = 0; read < kMaxLifeCheckDrain &&
                       (n = ::recv(m_lifeCheckConnection, piece, sizeof piece, MSG_DONTWAIT)) > 0;
         read += static_cast<int>(n)) {
    }
  }
  ::shutdown(m_lifeCheckConnection, SHUT_RDWR);
  ::close(m_lifeCheckConnection);
  m_lifeCheckConnection = INVALID_SOCKET;
}

}  // namespace toa

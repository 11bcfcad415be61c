/*
 * Runs one tunnel connection, plain or TLS, first as request and reply and then as a stream. Until
 * m_bStreaming is set, OnReceive reads one reply header per request; after that Drain passes the
 * bytes to ReadInterleaved, which cuts out packets and gives them to the owner. Packets entered
 * through QueuePacket wait until GetFrame joins those of one frame. The packet queue needs m_lockA
 * and then m_lockB, while m_streamLock covers the unparsed bytes.
 */
#include "tunnel/RtpOverHttpSocket.h"

#include "tunnel/Interleaved.h"

#include "media/h264.h"
#include "rtsp/H264Creator.h"

#include <array>

namespace tunnel {
namespace {

constexpr int kReadChunk = 65536;
constexpr int kReadsPerNotification = 100;

// Reads bytes 4 to 7 in big-endian order, so 00 01 5F 90 gives 90000. QueuePacket's minimum of 12
// bytes keeps this within the data.
std::uint32_t Timestamp(const CRtspData& p) {
  const std::uint8_t* d = p.m_pData.get();
  return (std::uint32_t{d[4]} << 24) | (std::uint32_t{d[5]} << 16) | (std::uint32_t{d[6]} << 8) | d[7];
}
// The mask removes the marker bit: E0 gives 96.
int PayloadType(const CRtspData& p) { return p.m_pData[1] & 0x7F; }
bool SameFrame(const CRtspData& a, const CRtspData& b) {
  return a.m_nTag == b.m_nTag && Timestamp(a) == Timestamp(b) && PayloadType(a) == PayloadType(b);
}

}  // namespace

CRtpOverHttpSocket::CRtpOverHttpSocket(IInterleavedSink* owner, int keepBufferLimit, bool h264, bool tls)
    : m_owner(owner), m_bH264(h264), m_bTls(tls), m_nKeepBufferLimit(keepBufferLimit) {}

CRtpOverHttpSocket::~CRtpOverHttpSocket() {
  // The receive thread ends before this part is gone.
  if (m_bTls)
    CMyLockedSSLSocket::Close();
  else
    CMyLockedSocket::Close();
}

void CRtpOverHttpSocket::OnClose(int) { Waits().Notify(); }

void CRtpOverHttpSocket::OnSend(int) {
  m_bWriteDone = 1;
  Waits().Notify();
}

bool CRtpOverHttpSocket::CreateStream() {
  return m_bTls ? CreateForTls(1, 6, 0) : Create(1, 6, 0);
}

bool CRtpOverHttpSocket::ConnectTo(const std::string& host, int port) {
  return m_bTls ? CMyLockedSSLSocket::Connect(host, port) : CMyLockedSocket::Connect(host, port);
}

int CRtpOverHttpSocket::SendText(const std::string& text) { return SendBytes(text, false); }

int CRtpOverHttpSocket::SendRequest(const std::string& text) { return SendBytes(text, true); }

int CRtpOverHttpSocket::SendBytes(const std::string& text, bool request) {
  // Cleared before sending, so that an OnSend arriving during the call is not wiped out
  // afterwards. After a short send the mark is left to OnSend.
  m_bWriteDone = 0;
  const int length = static_cast<int>(text.size());
  // Through a plain HTTP proxy a request line takes the absolute form; over TLS the proxy's
  // CONNECT has already made the tunnel to the camera.
  const int sent = m_bTls    ? CMyLockedSSLSocket::Send(text.data(), length, 0)
                   : request ? SendViaProxy(text.c_str(), length, 0)
                             : CMyLockedSocket::Send(text.data(), length, 0);
  if (sent >= length) {  // the absolute form sends more than the text
    m_bWriteDone = 1;
    Waits().Notify();
  }
  return sent;
}

bool CRtpOverHttpSocket::ReadReplyHeader() {
  return m_bTls ? CMyLockedSSLSocket::ReadHttpResponseHeader() : CMyLockedSocket::ReadHttpResponseHeader();
}

bool CRtpOverHttpSocket::ReceiveBody(std::int64_t count) {
  return m_bTls ? CMyLockedSSLSocket::Receive(count) : CMyLockedSocket::Receive(count);
}

std::string CRtpOverHttpSocket::GetContentType() const {
  std::lock_guard<std::mutex> hold(m_contentLock);
  return m_strContentType;
}

void CRtpOverHttpSocket::OnReceive(int) {
  if (!m_bStreaming) {
    // One reply header per request; SendCommand clears the mark before each.
    if (m_bResponseReady) return;
    // The base reader takes its own locks (header before buffer).
    if (ReadReplyHeader()) {
      std::lock_guard<std::mutex> content(m_contentLock);
      m_strContentType = GetHeader("content-type");
    }
    // Set even when the header could not be read, so that a waiting command wakes up.
    SetResponseReady(1);
    return;
  }
  Drain();
}

void CRtpOverHttpSocket::Drain() {
  // Bytes that came with the last reply header are the stream's first. The reads below take
  // the socket's own locks (socket before buffer), so the buffer lock is not held across them.
  {
    std::lock_guard<std::recursive_mutex> hold(m_bufferLock);
    if (m_pBuffer != nullptr && m_nDataLength > 0) {
      const int held = m_nDataLength;
      // Cleared first, so the next Drain does not feed these bytes again.
      m_nDataLength = 0;
      ReadInterleaved(reinterpret_cast<const std::uint8_t*>(m_pBuffer.load()), static_cast<std::size_t>(held));
    }
  }
  std::vector<char> chunk(kReadChunk);
  for (int i = 0; i < kReadsPerNotification && !m_bClosing && m_nErrorCode == 0; ++i) {
    const int got = m_bTls ? Read(chunk.data(), kReadChunk, 0) : Recv(chunk.data(), kReadChunk, 0);
    if (got <= 0) break;
    ReadInterleaved(reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(got));
  }
}

// Bytes of an unfinished item stay in m_stream for the next call: with 1000 of a 1464-byte packet
// held, nothing is passed on until the other 464 arrive.
void CRtpOverHttpSocket::ReadInterleaved(const std::uint8_t* data, std::size_t length) {
  std::lock_guard<std::mutex> hold(m_streamLock);
  if (m_nErrorCode != 0) return;
  if (length > 0) m_stream.insert(m_stream.end(), data, data + length);
  std::size_t at = 0;
  while (at < m_stream.size()) {
    const InterleavedItem item = ScanInterleaved(m_stream.data() + at, m_stream.size() - at);
    if (item.kind == InterleavedKind::kNeedMore) break;
    if (item.kind == InterleavedKind::kBad) {
      // After bad framing the next item's start is unknown, so the error is final and later calls
      // return at once.
      SetError(1, -1);
      m_stream.clear();
      return;
    }
    // The owner is called with m_streamLock held and gets a pointer into m_stream. It must not
    // call back into this method, and must copy what it wants to keep.
    if (item.kind == InterleavedKind::kPacket && item.length > 0 && m_owner != nullptr)
      m_owner->OnInterleaved(item.channel, m_stream.data() + at + item.offset, item.length);
    at += item.consumed;
  }
  // Erased once after the loop, which saves moving the remaining bytes for every item.
  m_stream.erase(m_stream.begin(), m_stream.begin() + static_cast<std::ptrdiff_t>(at));
}

void CRtpOverHttpSocket::QueuePacket(std::unique_ptr<CRtspData> packet) {
  // Shorter packets cannot hold the fixed RTP header that the grouping reads.
  if (!packet || packet->m_nLength < 12) return;
  {
    std::lock_guard<std::mutex> a(m_lockA);
    std::lock_guard<std::mutex> b(m_lockB);
    m_nQueuedBytes += packet->m_nLength;
    m_queue.push_back(std::move(packet));
  }
  Waits().Notify();
}

std::size_t CRtpOverHttpSocket::QueuedPackets() const {
  std::lock_guard<std::mutex> a(const_cast<std::mutex&>(m_lockA));
  std::lock_guard<std::mutex> b(const_cast<std::mutex&>(m_lockB));
  return m_queue.size();
}

bool CRtpOverHttpSocket::CheckKeepBufferOverflow() {
  // Exactly the limit still passes. The mark is not reset here, so an overflow stays reported
  // after the queue shrinks.
  if (m_nQueuedBytes > m_nKeepBufferLimit) m_bOverflow = 1;
  return m_bOverflow != 0;
}

// Returns the oldest complete frame, or null. With h264 given, a frame of the video payload type
// is also written there as an access unit; for other frames that vector is left untouched.
std::unique_ptr<TunnelFrame> CRtpOverHttpSocket::GetFrame(std::vector<std::uint8_t>* h264) {
  std::lock_guard<std::mutex> a(m_lockA);
  std::lock_guard<std::mutex> b(m_lockB);
  CheckKeepBufferOverflow();
  for (;;) {
    if (m_queue.empty()) return nullptr;
    const CRtspData& head = *m_queue.front();
    std::size_t count = 0;
    std::int64_t total = 0;
    while (count < m_queue.size() && SameFrame(head, *m_queue[count])) {
      const CRtspData& p = *m_queue[count];
      const int start = RtpPayloadStart(p.m_pData.get(), p.m_nLength);
      if (start > 0) total += p.m_nLength - start;
      ++count;
    }
    // Three packets stamped 3000 alone give null; once one stamped 6000 follows, the three are
    // returned.
    if (count == m_queue.size()) return nullptr;  // complete once the next frame began
    const auto removeHead = [&] {
      m_nQueuedBytes -= m_queue.front()->m_nLength;
      m_queue.pop_front();
    };
    if (total <= 0) {
      // No payload bytes: dropped, so that it cannot block the queue.
      for (std::size_t i = 0; i < count; ++i) removeHead();
      continue;
    }
    auto frame = std::make_unique<TunnelFrame>();
    // Copied now, because head refers to a packet that is removed below.
    frame->channel = head.m_nTag;
    frame->payloadType = PayloadType(head);
    frame->time = head.m_dTime;
    frame->data.reserve(static_cast<std::size_t>(total));
    const bool assemble = m_bH264 && h264 != nullptr && frame->payloadType == m_nVideoPayloadType;
    std::unique_ptr<CH264Creator> creator;
    if (assemble) {
      h264->clear();
      creator = std::make_unique<CH264Creator>(h264);
    }
    // Some cameras put an Annex-B byte stream after two bytes of their own in every packet.
    bool byteStream = false;
    // One packet that scans as a byte stream after its first two bytes decides for the whole
    // frame, so the check runs before anything is assembled.
    for (std::size_t i = 0; assemble && !byteStream && i < count; ++i) {
      const CRtspData& p = *m_queue[i];
      const int start = RtpPayloadStart(p.m_pData.get(), p.m_nLength);
      const int size = start > 0 ? p.m_nLength - start : 0;
      H264AccessUnitInfo info;
      byteStream = size > 2 && ScanH264AccessUnitHead(p.m_pData.get() + start + 2, static_cast<std::size_t>(size - 2), info);
    }
    frame->byteStream = byteStream;
    for (std::size_t i = 0; i < count; ++i) {
      // Always the front, since each round ends by removing it; the count was fixed beforehand.
      const CRtspData& p = *m_queue.front();
      const int start = RtpPayloadStart(p.m_pData.get(), p.m_nLength);
      if (start > 0) {
        const std::uint8_t* payload = p.m_pData.get() + start;
        const int size = p.m_nLength - start;
        frame->data.insert(frame->data.end(), payload, payload + size);
        if (assemble) {
          if (byteStream) {
            // The two extra bytes are left out here but remain in frame->data, which keeps the
            // payloads as received.
            if (size > 2) h264->insert(h264->end(), payload + 2, payload + size);
          } else {
            std::uint8_t frameEnd = 0;
            creator->AddPacket(payload, &frameEnd, size);
          }
        }
      }
      removeHead();
    }
    return frame;
  }
}

}  // namespace tunnel

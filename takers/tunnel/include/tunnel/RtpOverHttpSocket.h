// The media connection of an RTSP tunnel session (the HTTP GET connection, or the one plain RTSP
// connection; also the POST connections): plain or TLS by the session's choice. Before PLAY each
// notification reads one reply header; from PLAY on (streaming mode) the received bytes are cut
// into interleaved packets, handed to the owner, which queues the RTP packets it knows, and
// joined into frames for the session thread.
#pragma once

#include "net/MyLockedSSLSocket.h"
#include "rtsp/RtspSession.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tunnel {

// The receiver of the interleaved packets: the session routes each channel to its medium.
class IInterleavedSink {
 public:
  virtual ~IInterleavedSink() = default;
  virtual void OnInterleaved(int channel, const std::uint8_t* data, std::size_t length) = 0;
};

// One frame: the joined payloads, the channel, the payload type and the time of its first packet.
struct TunnelFrame {
  std::vector<std::uint8_t> data;
  int channel = 0;
  int payloadType = 0;
  double time = 0.0;
  // The video payloads were an Annex-B byte stream after two bytes of the camera's own; the
  // assembled access unit holds that stream without them.
  bool byteStream = false;
};

class CRtpOverHttpSocket : public CMyLockedSSLSocket {
 public:
  // owner may be null (POST connections); keepBufferLimit bounds the queued bytes.
  CRtpOverHttpSocket(IInterleavedSink* owner, int keepBufferLimit, bool h264, bool tls);
  ~CRtpOverHttpSocket() override;

  void OnClose(int error) override;
  void OnReceive(int error) override;
  void OnSend(int error) override;

  // The operations of the plain or the TLS socket, as the session uses.
  bool CreateStream();
  bool ConnectTo(const std::string& host, int port);
  int SendText(const std::string& text);
  // An HTTP request (the tunnel's GET or the POST header): through a plain proxy its request
  // line is sent in the absolute form.
  int SendRequest(const std::string& text);
  bool ReadReplyHeader();
  bool ReceiveBody(std::int64_t count);

  // Takes received bytes of the stream: every complete packet goes to the owner, every reply
  // in the stream is skipped; incomplete bytes wait for the next call. A refused reply marks
  // the connection with (1, -1).
  void ReadInterleaved(const std::uint8_t* data, std::size_t length);
  // Appends an RTP packet (at least its 12-byte header held) to the queue.
  void QueuePacket(std::unique_ptr<CRtspData> packet);
  // The next complete frame (one whose next packet has arrived), or null. When H.264 assembly
  // is on and the frame has the video payload type, its Annex-B access unit goes to *h264
  // (cleared first). A frame of which one packet carries, after two bytes, a byte stream
  // holding a picture is taken whole as that form (its parameter sets may come in packets of
  // their own before the picture's).
  std::unique_ptr<TunnelFrame> GetFrame(std::vector<std::uint8_t>* h264);
  // Sets the overflow flag once the queued bytes exceed the keep-buffer limit.
  bool CheckKeepBufferOverflow();

  bool IsOverflowed() const { return m_bOverflow != 0; }
  bool IsTls() const { return m_bTls; }
  std::string GetContentType() const;
  std::size_t QueuedPackets() const;

  std::atomic<int> m_bStreaming{0};
  std::atomic<int> m_bWriteDone{0};
  std::atomic<int> m_nVideoPayloadType{-1};

 private:
  int SendBytes(const std::string& text, bool request);
  void Drain();

  IInterleavedSink* m_owner;
  const bool m_bH264;
  const bool m_bTls;
  const std::int64_t m_nKeepBufferLimit;
  std::atomic<int> m_bOverflow{0};

  std::mutex m_lockA;  // always before m_lockB
  std::mutex m_lockB;
  std::deque<std::unique_ptr<CRtspData>> m_queue;
  std::int64_t m_nQueuedBytes = 0;

  std::mutex m_streamLock;
  std::vector<std::uint8_t> m_stream;  // bytes of an incomplete item

  mutable std::mutex m_contentLock;
  std::string m_strContentType;
};

}  // namespace tunnel

/*
 * Sends audio blocks to a camera in HTTP POST requests, framed according to the "mimetype"
 * parameter. ThreadMain resets the state of a run and then enters the base loop, which works
 * through the overrides here. SendAudioPacket cuts a block into units or passes it on whole; a
 * tail too short for a unit waits in m_wvaRemainder or m_basicRemainder for the next block. The
 * connection is replaced for each audio/wave upload and when audio/basic falls too far behind.
 * OnReceive stores a session found in a reply, and the next POST header picks it up through
 * Session().
 */
#include "AxisAudioOutThread.h"

#include "audio/HttpAudioFramings.h"
#include "net/SocketHelpers.h"
#include "platform/socket.h"
#include "platform/tick.h"
#include "platform/wave.h"

#include <algorithm>
#include <cstring>

namespace {

const audioout::CBuildInfo kBuild{"$Rev: 1496 $", 822, 837, 858, 1031};

// Writes the lowest byte first and does not grow the vector, so the caller must have sized it to
// at least at + bytes. For example 16438 (0x4036) in four bytes becomes 36 40 00 00.
void PutLe(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

CAxisAudioOutThread::CAxisAudioOutThread(const KestraLib::CNetworkConfig& network,
                                         const KestraLib::CAudioOutConfig& audioOut,
                                         KestraLib::INetworkThreadCallback* callback)
    : CHttpAudioOutThread(kBuild, network, audioOut, callback) {}

// The thread is joined here and not left to the base destructor: by then m_audio and this class's
// overrides would be gone while the thread could still be using them.
CAxisAudioOutThread::~CAxisAudioOutThread() {
  StopAndJoin();
  DestroyAudioSocket();
}

std::unique_ptr<CHttpAudioOutThread> CAxisAudioOutThread::Make(const KestraLib::CNetworkConfig& network,
                                                               const KestraLib::CAudioOutConfig& audioOut,
                                                               KestraLib::INetworkThreadCallback* callback) {
  return std::make_unique<CAxisAudioOutThread>(network, audioOut, callback);
}

namespace {

// Fills fixed offsets, so the parts must add up to kWaveHeader: 12 bytes of RIFF and WAVE, 8 + 18
// of format, 8 + 8 of pad and 8 of data header make 62. A change to one part moves all offsets
// after it.
std::vector<std::uint8_t> MakeWaveSegmentHeader() {
  std::vector<std::uint8_t> h(CAxisAudioOutThread::kWaveHeader, 0);
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size leaves out its own tag and size field: 62 - 8 + 16384 = 16438.
  PutLe(h, 4, static_cast<std::uint32_t>(CAxisAudioOutThread::kWaveHeader - 8 + CAxisAudioOutThread::kWaveSegment), 4);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  // The format chunk has 18 bytes, 20 to 37, because the two-byte count of extra format bytes is
  // included; the next chunk therefore starts at 38.
  PutLe(h, 16, 18, 4);
  PutLe(h, 20, platform::WAVE_FORMAT_MULAW, 2);
  PutLe(h, 22, 1, 2);      // channels
  PutLe(h, 24, 8000, 4);   // samples per second
  PutLe(h, 28, 8000, 4);   // bytes per second
  PutLe(h, 32, 1, 2);      // block align
  PutLe(h, 34, 8, 2);      // bits per sample
  PutLe(h, 36, 0, 2);      // no extra format bytes
  std::memcpy(&h[38], "JUNK", 4);
  PutLe(h, 42, 8, 4);      // eight pad bytes, 46 to 53
  std::memcpy(&h[54], "data", 4);
  PutLe(h, 58, static_cast<std::uint32_t>(CAxisAudioOutThread::kWaveSegment), 4);
  return h;
}

}  // namespace

// The local static is built on the first call, and C++ guarantees that concurrent first calls
// build it just once. The reference stays valid until the program ends.
const std::vector<std::uint8_t>& CAxisAudioOutThread::WaveSegmentHeader() {
  static const std::vector<std::uint8_t> header = MakeWaveSegmentHeader();
  return header;
}

// The resets and m_strCredentials must come before the base run, since BuildAudioPostHeader uses
// the credentials in the requests sent from it. Whole and partial units left from an earlier
// x-wva-100 or audio/wave run are thrown away here.
void CAxisAudioOutThread::ThreadMain() {
  m_sequence = 0;
  m_basicStart = 0;
  m_nBasicCount = 0;
  m_wvaBody.clear();
  m_wvaRemainder.clear();
  m_strCredentials = Credentials();  // the configuration is fixed for the run
  CHttpAudioOutThread::ThreadMain();
}

// Does nothing while a connection exists, so a caller that wants a new one has to destroy the old
// one first. On failure the error is copied to the thread and m_audio is null again, which callers
// must check before sending.
void CAxisAudioOutThread::ConnectAudioSocket(bool withEvent) {
  if (m_audio) return;
  if (withEvent) OnEnterConnect();
  // A new connection needs its own POST header, so the two streaming modes have to send one again.
  m_nHeaderSent = 0;
  m_audio = std::make_unique<CAudioOutSocket>(this);
  // Watched before Connect, so that a stop can reach the socket while it is still connecting.
  Watch(m_audio.get());
  if (!m_audio->Create(SOCK_STREAM, IPPROTO_TCP, 0) || !m_audio->Connect(Server(), m_networkConfig.GetPort())) {
    TakeSocketError(*m_audio);
    DestroyAudioSocket();
  }
}

// Unwatch comes before the reset, or a later stop would reach a freed socket.
void CAxisAudioOutThread::DestroyAudioSocket() {
  if (!m_audio) return;
  Unwatch(m_audio.get());
  m_audio.reset();
}

// Expects m_audio to exist. A close with a socket error ends the session with that error; a plain
// close counts as (1, -1) only while m_nStopOnClose is 1. The audio/wave mode sets that field to
// 0, so there a plain close is ignored.
bool CAxisAudioOutThread::AudioConnectionEnded() {
  if (!m_audio->m_bClosedByPeer) return false;
  if (m_audio->m_nErrorCode != 0) {
    TakeSocketError(*m_audio);
    return true;
  }
  if (m_nStopOnClose != 1) return false;
  SetError(1, -1);
  return true;
}

// The order matters: Close may still leave an error on the socket, and TakeClosingError has to
// read it before the socket is destroyed.
void CAxisAudioOutThread::CloseSession() {
  if (!m_audio) return;
  m_audio->Close();
  TakeClosingError(*m_audio);
  DestroyAudioSocket();
}

// Reads the mimetype anew and refreshes m_strMimeType with it. A negative contentLength leaves the
// Content-Length line out, which the open-ended audio/panasonic stream relies on; 189 gives
// "Content-Length: 189".
std::string CAxisAudioOutThread::BuildAudioPostHeader(int contentLength) {
  m_strMimeType = GetParameter(L"mimetype");
  std::string lines;
  if (m_strMimeType != "audio/panasonic") lines += "Content-type: " + m_strMimeType + "\r\n";
  if (contentLength >= 0) lines += "Content-Length: " + std::to_string(contentLength) + "\r\n";
  m_strPostHeader = audioout::BuildAudioPostHeader(GetParameter(L"type"), GetParameter(L"object"), Session(),
                                                   Server(), m_strCredentials, lines);
  return m_strPostHeader;
}

int CAxisAudioOutThread::SendText(const std::string& text) {
  return m_audio->Send(text.data(), static_cast<int>(text.size()), 0);
}

int CAxisAudioOutThread::SendBytes(const std::vector<std::uint8_t>& bytes) {
  return m_audio->Send(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
}

// Appends one HTTP chunk. The size line is hexadecimal: 0x56 is 86, the 6 head bytes plus 80 of
// audio, so the line must change with either of them. The sequence number goes in with its highest
// byte first.
void CAxisAudioOutThread::WriteWva100Packet(const std::uint8_t* unit) {
  if (m_wvaBody.capacity() == 0) m_wvaBody.reserve(1500);
  static const char kSize[] = "56\r\n";
  m_wvaBody.insert(m_wvaBody.end(), kSize, kSize + 4);
  const std::uint8_t head[6] = {0x02, 0x00, static_cast<std::uint8_t>(m_sequence >> 24),
                                static_cast<std::uint8_t>(m_sequence >> 16), static_cast<std::uint8_t>(m_sequence >> 8),
                                static_cast<std::uint8_t>(m_sequence)};
  m_wvaBody.insert(m_wvaBody.end(), head, head + 6);
  m_wvaBody.insert(m_wvaBody.end(), unit, unit + audio::kWvaAudioBytes);
  m_wvaBody.push_back('\r');
  m_wvaBody.push_back('\n');
  ++m_sequence;  // wraps as unsigned 32-bit
}

// Expects an empty m_wvaBody, which SendAudioPacket ensures by clearing it after each block. With
// 30 bytes waiting and a block of 200, the first 50 complete one packet, the next 80 make a second
// and 70 wait; the body is 2 * 92 + 5 = 189 bytes.
std::size_t CAxisAudioOutThread::SplitWva100(const std::uint8_t* data, std::size_t length) {
  const std::size_t unit = audio::kWvaAudioBytes;
  std::size_t pos = 0;
  bool wrote = false;
  if (!m_wvaRemainder.empty()) {
    pos = std::min(unit - m_wvaRemainder.size(), length);
    m_wvaRemainder.insert(m_wvaRemainder.end(), data, data + pos);
    if (m_wvaRemainder.size() == unit) {
      WriteWva100Packet(m_wvaRemainder.data());
      m_wvaRemainder.clear();
      wrote = true;
    }
  }
  // pos never exceeds length, so the unsigned difference cannot wrap. If the block was too short
  // to complete the remainder, pos equals length and both this loop and the tail copy do nothing.
  for (; length - pos >= unit; pos += unit) {
    WriteWva100Packet(data + pos);
    wrote = true;
  }
  if (pos < length) m_wvaRemainder.insert(m_wvaRemainder.end(), data + pos, data + length);
  if (!wrote) return 0;
  static const char kLast[] = "0\r\n\r\n";
  m_wvaBody.insert(m_wvaBody.end(), kLast, kLast + 5);
  return m_wvaBody.size();
}

// Adds 62 + 16384 + 8 + 2 = 16456 bytes per segment. The eight zero bytes and the line end lie
// behind the data chunk and are not counted in the sizes of the WAVE header, but they do count in
// the Content-Length.
void CAxisAudioOutThread::WriteWaveSegment(const std::uint8_t* segment) {
  if (m_wvaBody.capacity() == 0) m_wvaBody.reserve(kWaveHeader + kWaveSegment + 10);
  const std::vector<std::uint8_t>& header = WaveSegmentHeader();
  m_wvaBody.insert(m_wvaBody.end(), header.begin(), header.end());
  m_wvaBody.insert(m_wvaBody.end(), segment, segment + kWaveSegment);
  m_wvaBody.insert(m_wvaBody.end(), 8, std::uint8_t{0});
  m_wvaBody.push_back('\r');
  m_wvaBody.push_back('\n');
}

// Works like SplitWva100, with the unit being a whole segment. Several segments completed by one
// block share one body, so two of them give a single upload of 32912 bytes.
std::size_t CAxisAudioOutThread::SplitWave(const std::uint8_t* data, std::size_t length) {
  std::size_t pos = 0;
  bool wrote = false;
  if (m_wvaRemainder.capacity() == 0) m_wvaRemainder.reserve(17408);
  if (!m_wvaRemainder.empty()) {
    pos = std::min(kWaveSegment - m_wvaRemainder.size(), length);
    m_wvaRemainder.insert(m_wvaRemainder.end(), data, data + pos);
    if (m_wvaRemainder.size() == kWaveSegment) {
      WriteWaveSegment(m_wvaRemainder.data());
      m_wvaRemainder.clear();
      wrote = true;
    }
  }
  for (; length - pos >= kWaveSegment; pos += kWaveSegment) {
    WriteWaveSegment(data + pos);
    wrote = true;
  }
  if (pos < length) m_wvaRemainder.insert(m_wvaRemainder.end(), data + pos, data + length);
  return wrote ? m_wvaBody.size() : 0;
}

// Packet n is due to be finished 30 ms times n after m_basicStart, 240 bytes at 8 per millisecond.
// With 9 packets counted and 290 ms gone the result is 10 * 30 - 290 = 10; a negative result means
// the sender is late.
std::int64_t CAxisAudioOutThread::BasicWait() const {
  const std::int64_t elapsed = static_cast<std::int64_t>(platform::GetTickCount64() - m_basicStart);
  return static_cast<std::int64_t>(m_nBasicCount + 1) * 30 - elapsed;
}

void CAxisAudioOutThread::SendBasicPacket(const std::uint8_t* packet, std::int64_t wait) {
  m_audio->Send(reinterpret_cast<const char*>(packet), static_cast<int>(kBasicPacket), 0);
  // The clamp spreads a correction over several packets: a wait of 10 becomes 25 ms and one of 50
  // becomes 35, so the sender catches up or slows down by at most 5 ms per packet.
  SleepOrStop(static_cast<unsigned>(std::clamp<std::int64_t>(wait, 25, 35)));
  ++m_nBasicCount;
}

// One request carries the whole stream: the header goes out once per connection with a large fixed
// length, and the packets follow as its body. The clock starts with the first block after a
// connection is made, not with the connection itself.
void CAxisAudioOutThread::SendBasic(const std::uint8_t* data, std::size_t length) {
  if (m_nHeaderSent == 0) {
    SendText(BuildAudioPostHeader(9999999));
    m_nHeaderSent = 1;
  }
  if (m_basicStart == 0) {
    m_basicStart = platform::GetTickCount64();
    m_nBasicCount = 0;
  }
  std::size_t pos = 0;
  if (!m_basicRemainder.empty()) {
    pos = std::min(kBasicPacket - m_basicRemainder.size(), length);
    m_basicRemainder.insert(m_basicRemainder.end(), data, data + pos);
    if (m_basicRemainder.size() == kBasicPacket) {
      const std::int64_t wait = BasicWait();
      SendBasicPacket(m_basicRemainder.data(), wait);
      m_basicRemainder.clear();
    }
  }
  // A stop ends the block: the socket's stop flag fails every later send.
  while (pos < length && !IsRequiredStop()) {
    if (length - pos < kBasicPacket) {
      m_basicRemainder.insert(m_basicRemainder.end(), data + pos, data + length);
      return;
    }
    if (m_audio->m_bClosedByPeer) {
      SetError(1, -1);
      return;
    }
    const std::int64_t wait = BasicWait();
    // The waiting remainder may already have gone out late, since its wait is only clamped; the
    // lateness is caught here, before the next whole packet. At -300 the stream goes on, at -301
    // the connection is replaced.
    if (wait < -300) {
      // More than 300 ms behind: a new connection, a new request and a new clock; the rest
      // of the block is dropped.
      m_audio->Close();
      DestroyAudioSocket();
      ConnectAudioSocket(false);
      // With the header flag and the clock at zero, the next block begins a new request and is
      // measured from its own start instead of inheriting the delay.
      m_nHeaderSent = 0;
      m_nBasicCount = 0;
      m_basicStart = 0;
      m_basicRemainder.clear();
      return;
    }
    SendBasicPacket(data + pos, wait);
    pos += kBasicPacket;
  }
}

void CAxisAudioOutThread::SendAudioPacket(const std::uint8_t* data, std::size_t length) {
  if (m_strMimeType.empty()) m_strMimeType = GetParameter(L"mimetype");
  // The copy keeps its value when BuildAudioPostHeader assigns m_strMimeType again further down.
  const std::string mode = m_strMimeType;
  if (mode == "application/x-wva-100") {
    if (SplitWva100(data, length) > 0) {
      // Lowered before the request goes out, because OnReceive ignores incoming data while the
      // flag is up; lowering it after the send could miss a quick reply.
      m_audio->SetResponseReady(0);
      SendText(BuildAudioPostHeader(static_cast<int>(m_wvaBody.size())));
      SendBytes(m_wvaBody);
      // Remembered so that an error left by the two sends survives; only one that arose during the
      // wait may be erased.
      const int before = m_audio->m_nErrorCode;
      // A reply not come in time stays recorded on the socket; a wait that the host's stop cut
      // short is no camera error.
      if (m_audio->WaitForResponse() != 0 && before == 0 && IsRequiredStop()) m_audio->SetError(0, 0);
    }
    m_wvaBody.clear();
  } else if (mode == "audio/wave") {
    m_nStopOnClose = 0;  // the camera may close the connection after each upload
    // The body is either empty or at least 16456 bytes long, so this asks whether a segment was
    // completed. Until then the block is just collected and the connection stays as it is.
    if (SplitWave(data, length) > kWaveSegment) {
      if (m_audio) {
        m_audio->Close();
        DestroyAudioSocket();
      }
      // No connect event is raised for these repeated connections. If the attempt fails, the
      // finished segments are dropped with the clearing below.
      ConnectAudioSocket(false);
      if (m_audio) {
        m_audio->SetResponseReady(0);
        SendText(BuildAudioPostHeader(static_cast<int>(m_wvaBody.size())));
        SendBytes(m_wvaBody);
      }
    }
    m_wvaBody.clear();
  } else if (mode == "audio/basic") {
    SendBasic(data, length);
  } else if (mode == "audio/panasonic") {
    if (m_nHeaderSent == 0) {
      SendText(BuildAudioPostHeader(-1));
      m_nHeaderSent = 1;
    }
    // A short send becomes (1, -1) only if nothing else accounts for it: no stop asked for, the
    // socket not marked closed and no error recorded yet.
    if (SendWithRetries(*m_audio, data, length) < length && !IsRequiredStop() && !m_audio->m_bClosed && m_nErrorCode == 0)
      SetError(1, -1);
  }
  // Any other value: the block is dropped.
}

void CAxisAudioOutThread::CAudioOutSocket::OnClose(int error) { audioout::MarkClosed(*this, error, &m_bClosedByPeer); }

// Handles one reply per lowering of the ready flag. The old session is forgotten first, so a reply
// without a session record leaves none behind. The announced length is checked before Receive is
// asked to read that much.
void CAxisAudioOutThread::CAudioOutSocket::OnReceive(int) {
  if (m_bResponseReady) return;
  m_owner->SetSession({});
  if (ReadHttpResponseHeader()) {
    const std::int64_t length = ParsePeerLength(GetHeader("content-length"));
    if (length > 0 && IsAcceptablePeerLength(length) && Receive(length)) {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      if (m_pBuffer != nullptr && m_nDataLength >= length) {
        const auto session = audioout::FindAxisSession(reinterpret_cast<const std::uint8_t*>(m_pBuffer.load()),
                                                       static_cast<std::size_t>(length));
        if (session) m_owner->SetSession(*session);
      }
    }
    ClearBuffer();
  }
  // Raised on failure too, since WaitForResponse waits for it, and raised last, so that the next
  // request already finds the new session.
  SetResponseReady(1);
}

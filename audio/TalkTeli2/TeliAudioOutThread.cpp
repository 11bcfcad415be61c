/*
 * Streams audio to a camera as units of m_nSendSize bytes, each behind its own header. ThreadMain
 * replaces the base run: it connects, sends the audio-out command, waits for status 200, sends the
 * chatting packet and then feeds blocks to PaceAndSend until a stop, an error or a lost
 * connection. PaceAndSend keeps incomplete units in m_pending and repeats the whole set-up when it
 * falls behind. Text the camera sends back is kept by the socket and becomes the error text in
 * CloseAudioSocket.
 */
#include "TeliAudioOutThread.h"

#include "audio/HttpAudioFramings.h"
#include "net/SocketHelpers.h"
#include "platform/tick.h"
#include "platform/trace.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cstring>

namespace {

const audioout::CBuildInfo kBuild{"$Rev: 2582 $", 822, 837, 858, 1031};
const char kUnexpected[] = "Unexpected error when sending audio-out data";

// Thrown by the set-up steps to reach the run's guard with their error recorded.
struct CSetUpFailed {};

}  // namespace

CTeliAudioOutThread::CTeliAudioOutThread(const KestraLib::CNetworkConfig& network,
                                         const KestraLib::CAudioOutConfig& audioOut,
                                         KestraLib::INetworkThreadCallback* callback)
    : CHttpAudioOutThread(kBuild, network, audioOut, callback) {}

CTeliAudioOutThread::~CTeliAudioOutThread() {
  StopAndJoin();
  if (m_audio) {
    Unwatch(m_audio.get());
    m_audio.reset();
  }
}

std::unique_ptr<CHttpAudioOutThread> CTeliAudioOutThread::Make(const KestraLib::CNetworkConfig& network,
                                                               const KestraLib::CAudioOutConfig& audioOut,
                                                               KestraLib::INetworkThreadCallback* callback) {
  return std::make_unique<CTeliAudioOutThread>(network, audioOut, callback);
}

// The base stores the parameters first, since GetParameter reads them back. An absent or empty
// entry keeps the current value; text that is no number throws out of here to the caller.
void CTeliAudioOutThread::SetParameters(const KestraLib::ParameterMap& parameters) {
  CHttpAudioOutThread::SetParameters(parameters);
  const std::string sendSize = GetParameter(L"sendsize");
  if (!sendSize.empty()) {
    const int value = boost::lexical_cast<int>(sendSize);
    if (value <= 0) throw boost::bad_lexical_cast();  // a packet loop that never advances
    m_nSendSize = value;
  }
  const std::string jitter = GetParameter(L"jitter_care");
  if (!jitter.empty()) m_nJitterCare = boost::lexical_cast<int>(jitter);
}

// Prefers the socket's own error, which says more than the given pair, and copes with a missing
// socket.
void CTeliAudioOutThread::TakeSocketErrorOr(int type, int code) {
  if (m_audio && m_audio->m_nErrorCode != 0)
    TakeSocketError(*m_audio);
  else
    SetError(type, code);
}

void CTeliAudioOutThread::ThreadMain() {
  m_nPaceCount = 0;
  if (m_pCallback != nullptr) {
    m_pCallback->OnAfterThreadStart(KestraLib::CTimeStamp());
    m_pCallback->OnEnterEnable(KestraLib::CTimeStamp());
  }
  try {
    if (!ConnectAudioSocket(true)) {
      m_strErrorText = "Cannot connect socket";
      throw CSetUpFailed();
    }
    if (!SendAudioOutCommand() || !SendChattingPacket()) throw CSetUpFailed();
    if (m_audio) OnEnterWork();
    // Zero makes PaceAndSend start its clock at the first block, so time spent waiting for audio
    // does not count as delay.
    m_dwPaceStart = 0;
    // m_audio is tested too because a failed rebuild in PaceAndSend can leave it null.
    while (!IsRequiredStop() && m_nErrorType == 0 && m_audio) {
      if (m_audio->m_bClosedByPeer) {
        TakeSocketErrorOr(1, -1);
        break;
      }
      if (const auto block = TakeBlock()) {
        try {
          PaceAndSend(DataOf(*block), SizeOf(*block));
        } catch (...) {
          // The rest of that block is lost, nothing else.
        }
      }
      WaitForBlock();
    }
    CloseAudioSocket();
    // Checked after the close, which may itself have recorded an error. The pair here is for a
    // loop that ended with neither a stop nor an error.
    if (!IsRequiredStop() && m_nErrorCode == 0) SetError(1, 10054);
  } catch (...) {
    CloseAudioSocket();
    // A set-up step that recorded its error keeps it; (3, 1) is for an exception that came without
    // one.
    if (m_nErrorCode == 0) {
      SetError(3, 1);
      m_strErrorText = kUnexpected;
    }
  }
  ReportEnd();
}

// The reply text is read after Close but before the socket is freed. It replaces only an error of
// type 1: a lost connection (1, -1) with text from the camera ends as (2, 16) and that text, while
// a refused status of type 2 stays.
void CTeliAudioOutThread::CloseAudioSocket() {
  if (!m_audio) return;
  m_audio->Close();
  TakeClosingError(*m_audio);
  const std::string text = m_audio->ReplyText();
  if (!text.empty() && m_nErrorType == 1) {
    SetError(2, 16);
    m_strErrorText = text;
  }
  Unwatch(m_audio.get());
  m_audio.reset();
}

bool CTeliAudioOutThread::ConnectAudioSocket(bool withEvent) {
  if (m_audio) return true;
  if (withEvent) OnEnterConnect();
  m_audio = std::make_unique<CAudioOutSocket>();
  Watch(m_audio.get());
  if (!m_audio->Create(SOCK_STREAM, IPPROTO_TCP, 0) || !m_audio->Connect(Server(), m_networkConfig.GetPort())) {
    TakeSocketError(*m_audio);
    Unwatch(m_audio.get());
    m_audio.reset();
  }
  return m_audio != nullptr;
}

std::string CTeliAudioOutThread::BuildAudioOutCommand() {
  return audioout::BuildAudioOutCommand(GetParameter(L"type"), GetParameter(L"object"), Credentials());
}

// Success means status 200 and nothing else. Another status is reported as type 2 with the status
// as its code, so 401 gives (2, 401) and the camera's reason as text.
bool CTeliAudioOutThread::SendAudioOutCommand() {
  if (!m_audio) return false;
  const std::string command = BuildAudioOutCommand();
  // Must come before the send, as OnReceive reads a reply header only while the flag is down.
  m_audio->SetResponseReady(0);
  if (m_audio->SendViaProxy(command.data(), static_cast<int>(command.size()), 0) < static_cast<int>(command.size())) {
    if (IsRequiredStop()) return false;  // the host's stop cut the send short: no camera error
    TakeSocketErrorOr(1, 258);
    m_strErrorText = "Fail to send AudioOut command";
    return false;
  }
  if (m_audio->WaitForResponse() != 0) {
    if (IsRequiredStop()) return false;
    TakeSocketError(*m_audio);
    m_strErrorText.clear();
    return false;
  }
  if (m_audio->m_nStatusCode == 200) return true;
  SetError(2, m_audio->m_nStatusCode);
  m_strErrorText = m_audio->m_strReason;
  return false;
}

bool CTeliAudioOutThread::SendChattingPacket() {
  if (!m_audio) return false;
  const auto& packet = audio::kTeliChattingPacket;
  if (m_audio->SendViaProxy(reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()), 0) <
      static_cast<int>(packet.size())) {
    if (IsRequiredStop()) return false;
    TakeSocketErrorOr(1, 258);
    m_strErrorText = "Fail to send chatting packet";
    return false;
  }
  return true;
}

// The header carries the unit size, so exactly m_nSendSize bytes of audio have to follow it.
bool CTeliAudioOutThread::SendAudioHeader() {
  const auto header = audio::TeliAudioUnitHeader(static_cast<std::uint32_t>(m_nSendSize));
  if (m_audio->SendViaProxy(reinterpret_cast<const char*>(header.data()), static_cast<int>(header.size()), 0) <
      static_cast<int>(header.size())) {
    if (IsRequiredStop()) return false;
    TakeSocketErrorOr(1, 258);
    m_strErrorText = "Fail to send audio header";
    return false;
  }
  return true;
}

// Returns the block's size when it was used up or given up, and 0 after a stop or a failed
// rebuild. With a send size of 800, 300 bytes pending and a block of 1500, 500 bytes complete the
// first unit, 800 form the second and 200 stay pending.
int CTeliAudioOutThread::PaceAndSend(const std::uint8_t* data, std::size_t length) {
  const int size = static_cast<int>(length);
  if (!m_bFirstBlockDone) {
    // Bounded for a short first block and a negative jitter_care.
    const int delay = std::max(0, (size - m_nSendSize) / 8) + std::max(0, m_nJitterCare);
    const bool stopped = SleepOrStop(static_cast<unsigned>(delay));
    m_bFirstBlockDone = true;
    // A stop ends the block here: the socket's stop flag would fail the next send.
    if (stopped) return 0;
  }
  const std::uint64_t started = platform::GetTickCount64();
  // The clock also starts afresh after 0x40000000 ms, about 12 days, which keeps the unit count
  // from growing without end.
  if (m_dwPaceStart == 0 || started - m_dwPaceStart > 0x40000000u) {
    m_nPaceCount = 0;
    m_dwPaceStart = started;
  }
  if (m_pending.size() != static_cast<std::size_t>(m_nSendSize)) m_pending.assign(m_nSendSize, 0);
  int pos = 0;
  if (m_nPendingLength > 0) {
    pos = std::min(m_nSendSize - m_nPendingLength, size);
    std::memcpy(m_pending.data() + m_nPendingLength, data, static_cast<std::size_t>(pos));
    m_nPendingLength += pos;
    if (m_nPendingLength == m_nSendSize) {
      if (IsRequiredStop()) return 0;
      SendAudioHeader();
      m_audio->SendViaProxy(reinterpret_cast<const char*>(m_pending.data()), m_nSendSize, 0);
      // Units are not spaced out in real time: the pause is 1 ms, and the clock serves only to
      // notice lateness.
      const bool stopped = SleepOrStop(1);
      ++m_nPaceCount;
      m_nPendingLength = 0;
      if (stopped) return 0;
    }
  }
  while (pos < size) {
    if (size - pos < m_nSendSize) {
      // The tail can go to the start of m_pending, because reaching this loop with bytes left
      // means that an earlier remainder was completed and sent.
      std::memcpy(m_pending.data(), data + pos, static_cast<std::size_t>(size - pos));
      m_nPendingLength = size - pos;
      return size;
    }
    if (IsRequiredStop()) return 0;
    if (!m_audio || m_audio->m_bClosedByPeer) {
      SetError(1, -1);
      return size;
    }
    const std::int64_t elapsed = static_cast<std::int64_t>(platform::GetTickCount64() - m_dwPaceStart);
    // Positive when late, unlike a wait. With 9 units of 800 bytes counted, the tenth is due at
    // 1000 ms; at 1350 ms it is 350 late and the connection is rebuilt, at 1290 ms sending goes
    // on.
    const std::int64_t late = elapsed - static_cast<std::int64_t>(m_nPaceCount + 1) * (m_nSendSize / 8);
    if (late > 300) {
      platform::OutputDebugString("[AudioOut] dSleepTicks <-300\n");
      // ConnectAudioSocket does nothing while m_audio is set, so the old socket must be gone
      // first, and unwatched before it is freed.
      Unwatch(m_audio.get());
      m_audio->Close();
      m_audio.reset();
      const bool rebuilt = ConnectAudioSocket(false) && SendAudioOutCommand() && SendChattingPacket();
      if (rebuilt) {
        // The rest of the block and the pending bytes are dropped, and the next block starts a new
        // clock; keeping the old one would trigger another rebuild at once.
        m_nPaceCount = 0;
        m_dwPaceStart = 0;
        m_nPendingLength = 0;
      }
      return rebuilt ? size : 0;
    }
    SendAudioHeader();
    m_audio->SendViaProxy(reinterpret_cast<const char*>(data + pos), m_nSendSize, 0);
    const bool stopped = SleepOrStop(1);
    ++m_nPaceCount;
    pos += m_nSendSize;
    if (stopped) return 0;
  }
  return size;
}

void CTeliAudioOutThread::CAudioOutSocket::OnClose(int error) { audioout::MarkClosed(*this, error, &m_bClosedByPeer); }

// The first call after a command reads the reply header and keeps bytes behind it as text. Later
// calls read up to 1024 bytes, and each replaces the text held before.
void CTeliAudioOutThread::CAudioOutSocket::OnReceive(int) {
  if (!m_bResponseReady) {
    ReadHttpResponseHeader();
    {
      std::lock_guard<std::recursive_mutex> lock(m_bufferLock);
      if (m_pBuffer != nullptr && m_nDataLength > 0) {
        std::lock_guard<std::mutex> text(m_textLock);
        m_strReplyText = audioout::TeliReplyText(m_pBuffer.load(), static_cast<std::size_t>(m_nDataLength));
        m_nDataLength = 0;
      }
    }
    // Raised after the text is stored and whether or not the header could be read, so that the
    // waiting sender is released.
    SetResponseReady(1);
    return;
  }
  char buffer[1024];
  const int n = Recv(buffer, sizeof buffer, 0);
  if (n > 0) {
    std::lock_guard<std::mutex> text(m_textLock);
    m_strReplyText = audioout::TeliReplyText(buffer, static_cast<std::size_t>(n));
  }
}

// Returns a copy made under the lock, since OnReceive may replace the text meanwhile.
std::string CTeliAudioOutThread::CAudioOutSocket::ReplyText() const {
  std::lock_guard<std::mutex> text(m_textLock);
  return m_strReplyText;
}

/*
 * Sends multipart audio to the configured port and collects the camera's reply over the same
 * connection. OnReceive reads the reply header once and passes the boundary and any bytes behind
 * it to the thread; after that SendMultipartAudio fetches further reply bytes with recv. The
 * socket's close flag is polled through AudioConnectionEnded.
 */
#include "PanasonicAudioOutThread.h"

#include "net/SocketHelpers.h"
#include "platform/socket.h"

namespace {

const audioout::CBuildInfo kBuild{"$Rev: 1312 $", 822, 837, 858, 1031};

}  // namespace

CPanasonicAudioOutThread::CPanasonicAudioOutThread(const KestraLib::CNetworkConfig& network,
                                                   const KestraLib::CAudioOutConfig& audioOut,
                                                   KestraLib::INetworkThreadCallback* callback)
    : CHttpAudioOutThread(kBuild, network, audioOut, callback) {}

// The thread must have ended before the socket it uses is destroyed.
CPanasonicAudioOutThread::~CPanasonicAudioOutThread() {
  StopAndJoin();
  DestroyAudioSocket();
}

std::unique_ptr<CHttpAudioOutThread> CPanasonicAudioOutThread::Make(const KestraLib::CNetworkConfig& network,
                                                                    const KestraLib::CAudioOutConfig& audioOut,
                                                                    KestraLib::INetworkThreadCallback* callback) {
  return std::make_unique<CPanasonicAudioOutThread>(network, audioOut, callback);
}

// Leaves m_audio null on failure, with the error already copied to the thread.
void CPanasonicAudioOutThread::ConnectAudioSocket() {
  if (m_audio) return;
  OnEnterConnect();
  m_nHeaderSent = 0;
  m_reply.Clear();
  m_audio = std::make_unique<CAudioOutSocket>(this);
  Watch(m_audio.get());
  if (!m_audio->Create(SOCK_STREAM, IPPROTO_TCP, 0) || !m_audio->Connect(Server(), m_networkConfig.GetPort())) {
    TakeSocketError(*m_audio);
    DestroyAudioSocket();
  }
}

void CPanasonicAudioOutThread::DestroyAudioSocket() {
  if (!m_audio) return;
  Unwatch(m_audio.get());
  m_audio.reset();
}

// Every close by the camera ends the session here, with the socket's own error if there is one and
// (1, -1) otherwise.
bool CPanasonicAudioOutThread::AudioConnectionEnded() {
  if (!m_audio->m_bClosedByPeer) return false;
  if (m_audio->m_nErrorCode != 0)
    TakeSocketError(*m_audio);
  else
    SetError(1, -1);
  return true;
}

void CPanasonicAudioOutThread::SendAudioPacket(const std::uint8_t* data, std::size_t length) {
  CAudioOutSocket& socket = *m_audio;
  SendMultipartAudio(
      socket, [&](const std::string& text) { return socket.Send(text.data(), static_cast<int>(text.size()), 0); },
      [&](char* buffer, int size) { return platform::recv(socket.m_hSocket, buffer, size, 0); }, data, length);
}

void CPanasonicAudioOutThread::CloseSession() {
  if (!m_audio) return;
  m_audio->Close();
  TakeClosingError(*m_audio);
  DestroyAudioSocket();
}

void CPanasonicAudioOutThread::CAudioOutSocket::OnClose(int error) {
  audioout::MarkClosed(*this, error, &m_bClosedByPeer);
}

void CPanasonicAudioOutThread::CAudioOutSocket::OnReceive(int) {
  if (m_bResponseReady) return;
  m_owner->SetSession({});
  if (ReadHttpResponseHeader()) {
    const std::string type = GetHeader("content-type");
    const std::size_t at = type.find("boundary=");
    // Skips the nine characters of "boundary=", so "boundary=abc" gives "abc".
    if (at != std::string::npos) m_owner->SetBoundary(type.substr(at + 9));
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // These bytes have left the system's receive queue, so recv cannot return them; they are
    // handed over here and the count is zeroed so that they are not used twice.
    if (m_pBuffer != nullptr && m_nDataLength > 0) m_owner->HoldReplyBytes(m_pBuffer, m_nDataLength);
    m_nDataLength = 0;
  }
  // Raised last, so that whoever sees the flag finds the boundary and the held bytes in place.
  SetResponseReady(1);
}

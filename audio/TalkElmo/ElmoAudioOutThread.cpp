/*
 * Sends multipart audio to a camera that first has to be asked for its audio port. OpenSession
 * queries the port, opens the upload session and then connects the audio socket, stopping at the
 * first step that fails. The commands go through Command, which returns an empty body for a
 * failure and leaves the error on the socket. m_upload has to stay open beside m_audio, and
 * CloseSession ends the audio connection before it.
 */
#include "ElmoAudioOutThread.h"

#include "net/SocketHelpers.h"
#include "platform/socket.h"
#include "platform/tick.h"

#include <poll.h>

namespace {

const audioout::CBuildInfo kBuild{"$Rev: 1312 $", 822, 837, 858, 1031};
constexpr int kCommandPort = 80;

}  // namespace

CElmoAudioOutThread::CElmoAudioOutThread(const KestraLib::CNetworkConfig& network,
                                         const KestraLib::CAudioOutConfig& audioOut,
                                         KestraLib::INetworkThreadCallback* callback)
    : CHttpAudioOutThread(kBuild, network, audioOut, callback) {}

// Joined first, as the thread uses both sockets until it ends.
CElmoAudioOutThread::~CElmoAudioOutThread() {
  StopAndJoin();
  Destroy(m_audio);
  Destroy(m_upload);
}

std::unique_ptr<CHttpAudioOutThread> CElmoAudioOutThread::Make(const KestraLib::CNetworkConfig& network,
                                                               const KestraLib::CAudioOutConfig& audioOut,
                                                               KestraLib::INetworkThreadCallback* callback) {
  return std::make_unique<CElmoAudioOutThread>(network, audioOut, callback);
}

void CElmoAudioOutThread::OpenSession() {
  const int port = QueryAudioPort();
  if (port > 0) ConnectAudioSocket(port);
}

// The ready flag is lowered before the request is sent, so a quick reply is not missed. An empty
// result covers a failed connect, a short send, a missing reply and a status other than 200; the
// caller tells them apart by the error on the socket, which is set in each case.
std::string CElmoAudioOutThread::Command(std::unique_ptr<CCommandSocket>& socket, const std::string& path) {
  socket = std::make_unique<CCommandSocket>();
  Watch(socket.get());
  if (!socket->Create(SOCK_STREAM, IPPROTO_TCP, 0) || !socket->Connect(Server(), kCommandPort)) return {};
  socket->SetResponseReady(0);
  const std::string request = audioout::BuildHttpGet(path, Server(), Credentials());
  if (socket->SendViaProxy(request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size()))
    return {};
  if (socket->WaitForResponse() != 0 || socket->m_nStatusCode != 200) return {};
  return ReadBody(*socket);
}

int CElmoAudioOutThread::QueryAudioPort() {
  std::unique_ptr<CCommandSocket> query;
  // Unwatched and destroyed on every way out, an exception's too, so that a later RequestStop
  // never reaches a freed socket.
  struct CDestroyOnExit {
    CElmoAudioOutThread& thread;
    std::unique_ptr<CCommandSocket>& socket;
    ~CDestroyOnExit() { thread.Destroy(socket); }
  } const guard{*this, query};
  const std::string body = Command(query, "/cgi-bin/pget?g_aud");
  int port = audioout::ParseElmoPort(body.data(), body.size());
  // The upload session is opened only once a port is known, and without it the port is useless, so
  // its failure also gives 0.
  if (port >= 1 && !OpenAudioUpload()) port = 0;
  // A stop asked for during the query is no failure of the camera.
  if (port < 1 && !IsRequiredStop()) TakeSocketError(*query);
  return port;
}

bool CElmoAudioOutThread::OpenAudioUpload() {
  const std::string body = Command(m_upload, "/cgi-bin/audup");
  if (audioout::IsElmoUploadSuccess(body.data(), body.size())) return true;
  Destroy(m_upload);
  return false;
}

// With an announced length the body counts only if complete: 300 bytes of 500 give an empty
// string. Without one there is nothing to compare with, so whatever arrived is returned, even
// after a time-out.
std::string CElmoAudioOutThread::ReadBody(CCommandSocket& socket) {
  const std::string announced = socket.GetHeader("content-length");
  const std::int64_t length = ParsePeerLength(announced);
  std::string body;
  if (length < 1) {
    ReadBodyUntilClose(socket, body, kUntilCloseLimit);
    return body;
  }
  if (!IsAcceptablePeerLength(length)) {
    socket.SetError(1, -4);
    return {};
  }
  const bool read = ReadBodyUntilClose(socket, body, static_cast<std::size_t>(length));
  return read && body.size() == static_cast<std::size_t>(length) ? body : std::string();
}

bool CElmoAudioOutThread::ReadBodyUntilClose(CCommandSocket& socket, std::string& body, std::size_t limit) {
  {
    // Body bytes that came in together with the header already lie in the socket's buffer and must
    // be put first; Recv will not deliver them again.
    std::lock_guard<std::recursive_mutex> lock(socket.m_bufferLock);
    if (socket.m_pBuffer != nullptr && socket.m_nDataLength > 0)
      body.assign(socket.m_pBuffer.load(), std::min<std::size_t>(socket.m_nDataLength, limit));
  }
  // One fixed end for the whole read, so a slow trickle of bytes does not restart the time-out.
  const std::uint64_t deadline = platform::GetTickCount64() + socket.m_nTimeout;
  char chunk[16384];
  while (body.size() < limit) {
    if (socket.m_bStopRequested) {
      socket.SetError(1, 258);
      return true;  // the caller goes on with what was read
    }
    // Never asks for more than the limit leaves: with a limit of 20000 and 16384 bytes held, 3616
    // are requested.
    const int room = static_cast<int>(std::min<std::size_t>(sizeof chunk, limit - body.size()));
    const int n = socket.Recv(chunk, room, 0);
    if (n > 0) {
      body.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return !socket.m_bClosing;  // the camera's end, or our own close
    // Back to the top of the loop, where the stop is recorded and the read ended.
    if (socket.m_bStopRequested) continue;
    if (platform::GetTickCount64() >= deadline) {
      socket.SetError(1, 258);
      return false;
    }
    // Waits at most 100 ms at a time, so that a stop or the deadline is noticed even when nothing
    // arrives.
    socket.Waits().WaitSocket(socket.m_hSocket, POLLIN, std::min(deadline, platform::GetTickCount64() + 100));
  }
  return true;
}

// Clears the header flag and the reply state, which belong to the previous connection, before the
// new socket can receive anything.
void CElmoAudioOutThread::ConnectAudioSocket(int port) {
  if (m_audio) return;
  OnEnterConnect();
  m_nHeaderSent = 0;
  m_reply.Clear();
  m_audio = std::make_unique<CAudioOutSocket>(this);
  Watch(m_audio.get());
  if (!m_audio->CreateUnbound(SOCK_STREAM, IPPROTO_TCP) || !m_audio->Connect(Server(), port)) {
    TakeSocketError(*m_audio);
    Destroy(m_audio);
  }
}

bool CElmoAudioOutThread::AudioConnectionEnded() {
  if (!m_audio->m_bClosedByPeer) return false;
  if (m_audio->m_nErrorCode != 0) {
    TakeSocketError(*m_audio);
    return true;
  }
  if (m_nStopOnClose != 1) return false;
  SetError(1, 10052);
  return true;
}

// Supplies the shared multipart sender with this socket's way of sending and receiving; expects
// m_audio to exist.
void CElmoAudioOutThread::SendAudioPacket(const std::uint8_t* data, std::size_t length) {
  CAudioOutSocket& socket = *m_audio;
  SendMultipartAudio(
      socket,
      [&](const std::string& text) { return socket.SendViaProxy(text.data(), static_cast<int>(text.size()), 0); },
      [&](char* buffer, int size) { return socket.Recv(buffer, size, 0); }, data, length);
}

// The upload session is closed last, and also when the audio connection was never made.
void CElmoAudioOutThread::CloseSession() {
  if (m_audio) {
    m_audio->Close();
    TakeClosingError(*m_audio);
    Destroy(m_audio);
  }
  Destroy(m_upload);
}

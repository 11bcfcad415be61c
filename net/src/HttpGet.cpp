/*
 * Performs one HTTP exchange over a socket that lives only for the call. SendHttpGet builds the
 * request from the network configuration and hands it to SendHttpRequest, which connects, sends,
 * waits for the header and copies the body into the answer. Failures are reported through the
 * answer's error fields.
 */
#include "net/HttpGet.h"

#include "media/base64.h"
#include "net/SocketHelpers.h"
#include "net/TeliJpegSocket.h"

#include <sys/socket.h>

namespace {

std::string Base64(const std::string& text) {
  return Base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

std::string BuildHttpGet(const std::string& path, const std::string& host, const std::string& user,
                         const std::string& password) {
  // Basic authentication sends user and password joined by a colon in Base64, which is an
  // encoding, not encryption.
  return "GET " + path + " HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n" +
         "Authorization: Basic " + Base64(user + ":" + password) + "\r\nHost: " + host + "\r\n\r\n";
}

CHttpGetAnswer SendHttpGet(const KestraLib::CNetworkConfig& network, const std::string& path, bool readAnswer) {
  return SendHttpRequest(network,
                         BuildHttpGet(path, SocketWideToNarrow(network.GetServer()), SocketWideToNarrow(network.GetUser()),
                                      SocketWideToNarrow(network.GetPassword())),
                         readAnswer);
}

CHttpGetAnswer SendHttpRequest(const KestraLib::CNetworkConfig& network, const std::string& request, bool readAnswer) {
  CHttpGetAnswer answer;
  const std::string host = SocketWideToNarrow(network.GetServer());
  // The receive thread reads the answer header once; the body is read here.
  CTeliJpegSocket socket;
  // Copies the socket's error before closing it. Where the socket recorded none, 1 and -1 stand
  // in, so a failure never carries a zero type or code.
  const auto fail = [&] {
    answer.errorType = socket.m_nErrorType != 0 ? socket.m_nErrorType.load() : 1;
    answer.errorCode = socket.m_nErrorCode != 0 ? socket.m_nErrorCode.load() : -1;
    socket.Close();
    return answer;
  };
  const int bufferSize = network.GetBufSize() > 0 ? network.GetBufSize() : 1048576;
  if (!socket.CreateWithReceiveBuffer(bufferSize, 1, 6, 0)) return fail();
  if (!socket.Connect(host, network.GetPort())) return fail();
  // Cleared before sending; done afterwards, it could wipe out the mark of an answer that had
  // already arrived.
  socket.SetResponseReady(0);
  // A partly sent request counts as a failure.
  if (socket.Send(request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size()))
    return fail();
  if (!readAnswer) {
    socket.Close();
    return answer;
  }
  socket.WaitForResponse();
  answer.status = socket.m_nStatusCode;
  if (answer.status == 0) return fail();
  // Other status codes are returned with an empty body and are not treated as failures here.
  if (answer.status == 200) {
    const std::string length = socket.GetHeader("content-length");
    if (!length.empty()) {
      const std::int64_t count = ParsePeerLength(length);
      if (!socket.Receive(count)) return fail();
      // The lock keeps the buffer in place while its bytes are copied.
      std::lock_guard<std::recursive_mutex> hold(socket.m_bufferLock);
      answer.body.assign(socket.m_pBuffer.load(), static_cast<std::size_t>(count));
    } else {
      std::lock_guard<std::recursive_mutex> hold(socket.m_bufferLock);
      // Without a content length, only the bytes already in the buffer become the body; nothing
      // more is read.
      if (socket.m_pBuffer != nullptr) answer.body.assign(socket.m_pBuffer.load(), static_cast<std::size_t>(socket.m_nDataLength.load()));
    }
  }
  socket.Close();
  return answer;
}

#include "net/MJpegSocket.h"

#include "MultipartReader.h"

#include <algorithm>
#include <cctype>

using namespace platform;

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string MultipartBoundary(const std::string& contentType) {
  std::string lower = contentType;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t name = lower.find("boundary");
  if (name == std::string::npos) return {};
  const std::size_t equals = lower.find('=', name + 8);
  if (equals == std::string::npos) return {};
  const std::string between = lower.substr(name + 8, equals - name - 8);
  if (!std::all_of(between.begin(), between.end(), IsSpace)) return {};
  std::size_t value = equals + 1;
  while (value < contentType.size() && IsSpace(contentType[value])) ++value;
  return contentType.substr(value);
}

CMotionJpegThread::CMJpegSocket::~CMJpegSocket() { Close(); }

bool CMotionJpegThread::CMJpegSocket::CreateWithReceiveBuffer(int bufferSize, int type, int protocol, int localPort) {
  if (!Create(type, protocol, localPort)) return false;
  return platform::setsockopt(m_hSocket.load(), SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize) == 0;
}

void CMotionJpegThread::CMJpegSocket::OnReceive(int) {
  if (m_bResponseReady) return;
  try {
    if (ReadHttpResponseHeader()) {
      const std::string boundary = MultipartBoundary(GetHeader("content-type"));
      if (!boundary.empty()) m_strBoundary = boundary;
    }
  } catch (...) {
  }
  // From here on the stream thread reads the socket itself and the read notifications would do
  // nothing: the receive loop keeps watching for the connection's end only.
  if (WSAEVENT network = m_hNetworkEvent.load())
    platform::WSAEventSelect(m_hSocket.load(), network, FD_WRITE | FD_CONNECT | FD_CLOSE);
  SetResponseReady(1);
}

std::unique_ptr<std::uint8_t[]> CMotionJpegThread::CMJpegSocket::ReadPart(int& length) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  CPartRules rules;
  rules.cutAtEndOfImage = m_bCutAtEndOfImage;
  const SOCKET s = m_hSocket.load();
  return ReadMultipartPart(*this, rules, length, [s](char* buffer, int size) { return platform::recv(s, buffer, size, 0); });
}

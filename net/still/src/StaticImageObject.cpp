#include "still/StaticImageObject.h"

#include "net/ExceptionParse.h"
#include "net/SocketHelpers.h"
#include "net/ThrowMappedException.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "platform/tick.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kReadToEndLimit = 512000;

std::string TrimBlanks(const std::string& text) {
  std::size_t from = 0, to = text.size();
  while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
  return text.substr(from, to - from);
}

}  // namespace

CStaticImageObject::CImageSocket::CImageSocket(bool tls) : m_bTls(tls ? 1 : 0) {}

CStaticImageObject::CImageSocket::~CImageSocket() { Shut(); }

bool CStaticImageObject::CImageSocket::Open(const std::string& host, int port) {
  if (m_bTls) return CreateForTls(1, 6, 0) && Connect(host, port);
  return Create(1, 6, 0) && CMyLockedSocket::Connect(host, port);
}

int CStaticImageObject::CImageSocket::SendAll(const std::string& text) {
  const int length = static_cast<int>(text.size());
  return m_bTls ? Send(text.c_str(), length, 0) : SendViaProxy(text.c_str(), length, 0);
}

void CStaticImageObject::CImageSocket::Shut() {
  if (m_bTls)
    Close();
  else
    CMyLockedSocket::Close();
}

void CStaticImageObject::CImageSocket::OnReceive(int) {
  if (m_bResponseReady) return;
  const bool header = m_bTls ? ReadHttpResponseHeader() : CMyLockedSocket::ReadHttpResponseHeader();
  if (header) {
    const std::string lengthText = GetHeader("content-length");
    const std::int64_t length = ParsePeerLength(lengthText);
    const std::string type = TrimBlanks(GetHeader("content-type"));
    // Only a picture answer is held to the picture's type: a refusal keeps its own status.
    if (m_nStatusCode == 200 && type.compare(0, m_strExpectedContentType.size(), m_strExpectedContentType) != 0) {
      SetError(2, -1);
      m_nDataLength = 0;
    } else if (length != 0) {
      if (!(m_bTls ? Receive(length) : CMyLockedSocket::Receive(length))) m_nDataLength = 0;
    } else if (!lengthText.empty()) {
      m_nDataLength = 0;  // "Content-Length: 0": the answer is complete, nothing to wait for
    } else if (!ReadToEnd()) {
      m_nDataLength = 0;
    }
  }
  SetResponseReady(1);
}

bool CStaticImageObject::CImageSocket::ReadToEnd() {
  if (m_nBufferSize < kReadToEndLimit && !GrowReceiveBuffer(kReadToEndLimit)) return false;
  std::uint64_t deadline = platform::GetTickCount64() + m_nTimeout;
  while (m_nDataLength < kReadToEndLimit) {
    if (m_bStopRequested) {
      SetError(1, 258);
      return true;
    }
    const int missing = kReadToEndLimit - m_nDataLength;
    const int n = m_bTls ? Read(m_pBuffer + m_nDataLength, missing, 0) : Recv(m_pBuffer + m_nDataLength, missing, 0);
    if (n > 0) {
      m_nDataLength += n;
      deadline = platform::GetTickCount64() + m_nTimeout;
      continue;
    }
    if (n == 0) return true;
    if (m_bClosing) return false;
    if (platform::GetTickCount64() > deadline) {
      SetError(1, 258);
      return false;
    }
    // Readable data, the peer's end, a stop or the closing flag; the time left at most.
    m_waits.WaitSocket(m_hSocket.load(), POLLIN, deadline + 1);
  }
  return true;
}

int CStaticImageObject::CImageSocket::WaitAnswer() {
  const int result = WaitForResponse();
  const std::uint64_t deadline = platform::GetTickCount64() + m_nTimeout;
  m_waits.WaitUntil([this] { return m_bResponseReady != 0 || m_bThreadRunning == 0; }, deadline + 1);
  return m_bResponseReady ? 0 : result;
}

CStaticImageObject::CStaticImageObject(const KestraLib::CNetworkConfig& network, const KestraLib::CImageConfig& image,
                                       still::Variant variant, KestraLib::CThrowSite site)
    : m_network(network), m_image(image), m_variant(variant), m_site(site) {
  platform::WSAStartup(0x0202, nullptr);
}

CStaticImageObject::~CStaticImageObject() {
  m_socket.reset();
  platform::WSACleanup();
}

void CStaticImageObject::TakeSocketError(const CImageSocket& socket) {
  m_nErrorType = socket.m_nErrorType;
  m_nErrorCode = socket.m_nErrorCode;
}

void CStaticImageObject::GetCookie(const std::string& request) {
  if (!m_strCookie.empty()) return;
  CImageSocket socket(m_bTls != 0);
  if (!socket.Open(SocketWideToNarrow(m_network.GetServer()), m_network.GetPort())) return;
  socket.SetResponseReady(0);
  socket.ClearBuffer();
  socket.SendAll(request);
  socket.WaitAnswer();
  if (socket.m_bResponseReady && socket.m_nStatusCode != 200) {
    m_nErrorType = 2;
    m_nErrorCode = socket.m_nStatusCode;
    m_strErrorText = socket.m_strReason;
  } else if (socket.m_bResponseReady) {
    m_strCookie = still::CookieFromSetCookie(socket.GetHeader("set-cookie"));
  } else {
    TakeSocketError(socket);
  }
}

std::unique_ptr<KestraLib::IBinaryBlock> CStaticImageObject::TakeImage(const still::OptionMap& options) {
  std::unique_ptr<KestraLib::IBinaryBlock> result;
  m_nErrorType = 0;
  m_nErrorCode = 0;
  m_strErrorText.clear();
  m_socket = std::make_unique<CImageSocket>(m_bTls != 0);
  if (!m_socket->Open(SocketWideToNarrow(m_network.GetServer()), m_network.GetPort())) {
    TakeSocketError(*m_socket);
    // A failure always carries a code, so that it never reads as an empty success.
    if (m_nErrorCode == 0) {
      m_nErrorType = 1;
      m_nErrorCode = -1;
    }
  } else {
    const auto type = options.find(L"content-type");
    if (type != options.end() && !type->second.empty())
      m_socket->m_strExpectedContentType = SocketWideToNarrow(type->second);
    still::CRequestInput input;
    input.variant = m_variant;
    input.options = &options;
    input.network = &m_network;
    input.image = &m_image;
    input.site = m_site;
    still::CRequest request;
    try {
      request = still::BuildRequest(input, m_strCookie,
                                    [this](const std::wstring&, const std::string& text) { GetCookie(text); });
    } catch (...) {
      m_socket.reset();  // nothing was sent; the connection ends here
      throw;
    }
    m_nTrailingBytes = request.trailingCount;
    if (m_nErrorCode == 0) {
      m_socket->SetResponseReady(0);
      m_socket->ClearBuffer();
      m_socket->SendAll(request.text);
      m_socket->WaitAnswer();
      if (m_socket->m_nErrorCode != 0) {
        TakeSocketError(*m_socket);
      } else if (m_socket->m_nStatusCode == 200) {
        const int held = m_socket->m_nDataLength;
        const int picture = std::max(0, held - std::max(0, m_nTrailingBytes));
        if (held > 0 && m_socket->m_bResponseReady && picture > 0)
          result = KestraLib::CBinaryBlockAlloc::CreateCopyNow(reinterpret_cast<const std::uint8_t*>(m_socket->m_pBuffer.load()),
                                                               static_cast<std::uint32_t>(picture));
      } else {
        m_nErrorType = 2;
        m_nErrorCode = m_socket->m_nStatusCode;
        m_strErrorText = m_socket->m_strReason;
      }
    }
  }
  m_socket.reset();
  if (m_nErrorCode != 0)
    ThrowMappedException(CExceptionParse::CreateException(m_nErrorType, m_nErrorCode,
                                                          platform::Utf8ToWide(m_strErrorText), "StaticImageObject",
                                                          m_site.revision, __LINE__));
  return result;
}

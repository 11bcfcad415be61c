// The request objects ("workers") of the recording-server client: IWorker is what the client
// classes run, CWorkerBase the connection and session part of every worker. A sending worker
// logs in to the session service (erLogin), sends its one operation and logs out when it is
// destroyed; so every sent request costs erLogin, the operation and logout, in that order.
#pragma once

#include <string>

#include "RecServerClient/SoapEnvelope.h"

namespace RsSoap {

// The result of any transport or SOAP failure, with UI text kTransportFailureText.
inline constexpr int kTransportFailure = 29998;
inline constexpr int kTransportFailureText = 105072;

}  // namespace RsSoap

class IWorker {
 public:
  virtual ~IWorker() = default;
  virtual void Execute() = 0;
  virtual int GetResult() = 0;
  virtual std::wstring GetResultMessage() = 0;
};

class CWorkerBase {
 public:
  // Session-service exchanges wait this long for erLogin.
  static constexpr unsigned kLoginTimeout = 20000;

  CWorkerBase() = default;
  // Logs out when a session is open.
  virtual ~CWorkerBase();
  CWorkerBase(const CWorkerBase&) = delete;
  CWorkerBase& operator=(const CWorkerBase&) = delete;

  void SetServer(const std::wstring& server) { m_strServer = server; }
  void SetPort(int port) { m_nPort = port; }
  void SetPathPrefix(const std::wstring& prefix) { m_strPathPrefix = prefix; }
  void SetUser(const std::wstring& user) { m_strUser = user; }
  void SetPassword(const std::wstring& password) { m_strPassword = password; }
  // The waits of the login and of the worker's operation (the logout keeps the proxy default).
  void SetLoginTimeout(unsigned milliseconds) { m_nLoginTimeout = milliseconds; }
  void SetTimeout(unsigned milliseconds) { m_nTimeout = milliseconds; }

  // erLogin with the encrypted user and password: 1 when logged in (returnCode 0; the session
  // key kept), 0 otherwise with the login result set. A server that is not a host name or an
  // IPv4 address, or a port outside 1 to 65535, fails as the transport does and sends nothing.
  int RsSessionLogin();
  // logout with the session key when there is one (answer ignored); empties the key.
  void RsSessionLogout();

  const std::wstring& GetSessionKey() const { return m_strSessionKey; }
  int GetLoginResult() const { return m_nLoginResult; }
  const std::wstring& GetLoginResultMessage() const { return m_strLoginResultMessage; }

 protected:
  // "http://<server>:<port><prefix><servicePath>".
  std::wstring Address(const wchar_t* servicePath) const;

  std::wstring m_strServer;
  std::wstring m_strPathPrefix;
  int m_nPort = 80;
  std::wstring m_strUser;
  std::wstring m_strPassword;
  std::wstring m_strSessionKey;
  int m_nLoginResult = 0;
  std::wstring m_strLoginResultMessage;
  unsigned m_nLoginTimeout = kLoginTimeout;
  unsigned m_nTimeout = 0;
};

// The transport failure's UI text (read through the UI resource server).
std::wstring TransportFailureMessage();

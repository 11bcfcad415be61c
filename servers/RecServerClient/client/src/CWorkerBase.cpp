/*
 * Opens and closes the server session that a worker's request runs in. RsSessionLogin leaves its
 * outcome in the login result fields and the key in m_strSessionKey, which the request then
 * carries. The destructor logs out with that same key.
 */
#include "RecServerClient/CWorkerBase.h"

#include "RecServerClient/CredentialEncryption.h"
#include "RecServerClient/SessionService.h"
#include "net/SoapHttpClient.h"
#include "platform/text.h"
#include "base/CResourceText.h"

namespace {
constexpr wchar_t kSessionPath[] = L"/session/session.php";
}

std::wstring TransportFailureMessage() { return CResourceText::GetInstance()->GetText(RsSoap::kTransportFailureText); }

CWorkerBase::~CWorkerBase() { RsSessionLogout(); }

std::wstring CWorkerBase::Address(const wchar_t* servicePath) const {
  return L"http://" + m_strServer + L":" + std::to_wstring(m_nPort) + m_strPathPrefix + servicePath;
}

int CWorkerBase::RsSessionLogin() {
  // Host and port are checked before they become part of an address; a bad one is reported like a
  // transport failure.
  if (!RsSoap::IsValidServerHost(platform::WideToUtf8(m_strServer)) || m_nPort < 1 || m_nPort > 65535) {
    m_nLoginResult = RsSoap::kTransportFailure;
    m_strLoginResultMessage = TransportFailureMessage();
    return 0;
  }
  kesSessionService::CSessionT session;
  session.SetUrl(Address(kSessionPath));
  session.SetTimeout(m_nLoginTimeout);
  kesSessionService::ErLogin_In in;
  {
    RsSoap::CCredentialEncryptor encryptor;
    // Without the component both fields stay empty and go out as nil.
    if (encryptor.Create()) {
      in.erLoginName = encryptor.Encrypt(m_strUser);
      in.erLoginPassword = encryptor.Encrypt(m_strPassword);
    }
  }
  kesSessionService::ErLogin_Out out;
  if (FAILED(session.erLogin(in, out))) {
    m_nLoginResult = RsSoap::kTransportFailure;
    m_strLoginResultMessage = TransportFailureMessage();
    return 0;
  }
  m_nLoginResult = out.returnCode;
  m_strLoginResultMessage = out.returnMessage.value_or(L"");
  // A refused login stores no key, so it leaves nothing new to log out.
  if (out.returnCode != 0) return 0;
  m_strSessionKey = out.sessionKey.value_or(L"");
  return 1;
}

void CWorkerBase::RsSessionLogout() {
  if (m_strSessionKey.empty()) return;
  kesSessionService::CSessionT session;  // the proxy's own time-out
  session.SetUrl(Address(kSessionPath));
  kesSessionService::Logout_In in;
  in.sessionKey = m_strSessionKey;
  kesSessionService::Logout_Out out;
  session.logout(in, out);
  // Clearing the key makes a second logout do nothing.
  m_strSessionKey.clear();
}

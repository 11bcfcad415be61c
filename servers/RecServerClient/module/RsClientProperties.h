// The four connection properties of the request classes and the hand-over of them to a
// request object ("/es" as the path prefix). Gets return new copies; puts store the value as
// given (a null text as empty); nothing is validated here.
#pragma once

#include <string>

#include "RecServerClient/CWorkerBase.h"
#include "platform/com.h"

namespace RecServerClient {

class CRsClientProperties {
 public:
  HRESULT GetText(const std::wstring& value, BSTR* out) const {
    if (!out) return E_POINTER;
    *out = platform::AllocBstr(value);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetPort(LONG* out) const {
    if (!out) return E_POINTER;
    *out = m_port;
    return S_OK;
  }
  // Gives the request object the connection data.
  void Configure(CWorkerBase& worker) const {
    worker.SetServer(m_serverIp);
    worker.SetPort(m_port);
    worker.SetPathPrefix(L"/es");
    worker.SetUser(m_userId);
    worker.SetPassword(m_userPwd);
  }

  std::wstring m_serverIp;
  LONG m_port = 80;
  std::wstring m_userId;
  std::wstring m_userPwd;
};

// A VARIANT_BOOL as the int a request carries: true (-1) stays -1.
inline int FlagOf(VARIANT_BOOL value) { return static_cast<int>(value); }

inline void SetLong(VARIANT* v, LONG value) {
  v->vt = VT_I4;
  v->lVal = value;
}

inline void SetText(VARIANT* v, const std::wstring& value) {
  v->vt = VT_BSTR;
  v->bstrVal = platform::AllocBstr(value);
}

}  // namespace RecServerClient

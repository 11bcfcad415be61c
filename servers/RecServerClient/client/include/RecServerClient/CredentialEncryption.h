// The credential-encryption component, which is outside the system: the client creates it by
// its class id through COM and calls its first own method with the key text and a clear text.
// When it is not registered, credentials go as nil elements and the server decides.
#pragma once

#include <string>

#include "RecServerClient/SoapEnvelope.h"
#include "platform/com.h"

inline constexpr CLSID CLSID_KesCredentialEncrypt = platform::MakeGuid("{B5616BBD-9324-443B-8CF2-7033069769D9}");

struct KESTRA_VISIBLE IKesCredentialEncrypt : IDispatch {
  static constexpr IID kIid = platform::MakeGuid("{B5233F6F-6039-4F07-BED0-838A72225F76}");
  using BaseInterface = IDispatch;
  // The encrypted form of clearText under key, as a new BSTR the caller frees.
  virtual HRESULT Encrypt(BSTR key, BSTR clearText, BSTR* encrypted) = 0;

 protected:
  ~IKesCredentialEncrypt() = default;
};

namespace RsSoap {

// The key text: HKEY_CURRENT_USER\Software\Kestra\RecServerClient, value "CredentialKey", when
// present; the product's default otherwise. Never logged.
std::wstring CredentialKey();

// One encryption object for the credentials of one exchange, created and released on the
// calling thread.
class CCredentialEncryptor {
 public:
  // Creates the component (any context); false when it is not available.
  bool Create();
  // The encrypted text (the component's answer copied; a null answer reads as empty), or nil
  // when the component is not there.
  SoapString Encrypt(const std::wstring& clearText);

 private:
  platform::CComPtr<IKesCredentialEncrypt> m_object;
  std::wstring m_key;
};

}  // namespace RsSoap

/*
 * Encrypts credentials through a COM component, with a key read when Create runs. Create must
 * succeed first; until then Encrypt returns nil.
 */
#include "RecServerClient/CredentialEncryption.h"

#include "platform/registry.h"

namespace RsSoap {

std::wstring CredentialKey() {
  const auto value = platform::RegistryReadString(platform::RegistryHive::CurrentUser,
                                                  L"Software\\Kestra\\RecServerClient", L"CredentialKey");
  return value ? *value : std::wstring(L"A7C3E9B1D20F6E");
}

bool CCredentialEncryptor::Create() {
  // Dropping the old object first means a failed Create cannot leave an earlier one in use.
  m_object.Reset();
  if (FAILED(platform::CreateInstance(CLSID_KesCredentialEncrypt, m_object, CLSCTX_ALL)) || !m_object) {
    m_object.Reset();
    return false;
  }
  m_key = CredentialKey();
  return true;
}

SoapString CCredentialEncryptor::Encrypt(const std::wstring& clearText) {
  if (!m_object) return std::nullopt;
  platform::CBstr key(m_key), clear(clearText), encrypted;
  m_object->Encrypt(key, clear, encrypted.Receive());  // its result is not looked at
  return encrypted.ToWide();
}

}  // namespace RsSoap

// A stand-in for the credential-encryption component, registered by the tests under its class
// id: Encrypt answers "enc<sum of the key's characters>:<clear text reversed>", so a test sees
// both that the text went through it and which key was used.
#include <algorithm>
#include <numeric>
#include <string>

#include "RecServerClient/CredentialEncryption.h"

namespace {

class CTestCredentialEncrypt
    : public platform::CComObject<CTestCredentialEncrypt, platform::CDispatchStub<IKesCredentialEncrypt>> {
 public:
  HRESULT Encrypt(BSTR key, BSTR clearText, BSTR* encrypted) override {
    if (!encrypted) return E_POINTER;
    const std::u16string_view k = platform::BstrView(key);
    std::u16string text(platform::BstrView(clearText));
    std::reverse(text.begin(), text.end());
    const unsigned sum = std::accumulate(k.begin(), k.end(), 0u);
    std::u16string out = u"enc";
    for (char c : std::to_string(sum)) out.push_back(static_cast<char16_t>(c));
    out += u":" + text;
    *encrypted = platform::AllocBstr(out);
    return S_OK;
  }
};

const platform::ComClassEntry kClasses[] = {platform::ComClassEntryOf<CTestCredentialEncrypt>(
    CLSID_KesCredentialEncrypt, L"Test.CredentialEncrypt.1", L"Test.CredentialEncrypt",
    L"Test credential encryption", L"Both")};

}  // namespace

KESTRA_COM_SERVER_EXPORTS(kClasses)

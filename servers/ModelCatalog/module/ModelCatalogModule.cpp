// Entry points of ModelCatalog: the COM server of KesKestraLibUtil and KesModelInfo.
#include "CKesKestraLibUtil.h"
#include "CKesModelInfo.h"
#include "platform/export.h"

namespace {

const platform::ComClassEntry kClasses[] = {
    platform::ComClassEntryOf<ModelCatalog::CKesKestraLibUtil>(
        CLSID_KesKestraLibUtil, L"KestraView.KesKestraLibUtil.1", L"KestraView.KesKestraLibUtil",
        L"KesKestraLibUtil Class", L"Apartment"),
    platform::ComClassEntryOf<ModelCatalog::CKesModelInfo>(
        CLSID_KesModelInfo, L"KestraView.KesModelInfo.1", L"KestraView.KesModelInfo",
        L"KesModelInfo Class", L"Apartment")};

}  // namespace

KESTRA_EXPORT_C HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return platform::ComGetClassObject(kClasses, clsid, riid, object);
}
KESTRA_EXPORT_C HRESULT DllRegisterServer() { return platform::ComRegisterServer(kClasses); }
KESTRA_EXPORT_C HRESULT DllUnregisterServer() { return platform::ComUnregisterServer(kClasses); }
KESTRA_EXPORT_C HRESULT DllCanUnloadNow() { return platform::ComCanUnloadNow(); }

// Entry points of ModelCatalog: the COM server of KesKestraLibUtil and KesModelInfo.
#include "CKesKestraLibUtil.h"
#include "CKesModelInfo.h"
#include "platform/export.h"

namespace {

// Ties each CLSID to its class, versioned and version-independent ProgIDs, display name and
// threading model. "Apartment" is needed because CKesModelInfo reads its file lazily without a
// lock.
const platform::ComClassEntry kClasses[] = {
    platform::ComClassEntryOf<ModelCatalog::CKesKestraLibUtil>(
        CLSID_KesKestraLibUtil, L"KestraView.KesKestraLibUtil.1", L"KestraView.KesKestraLibUtil",
        L"KesKestraLibUtil Class", L"Apartment"),
    platform::ComClassEntryOf<ModelCatalog::CKesModelInfo>(
        CLSID_KesModelInfo, L"KestraView.KesModelInfo.1", L"KestraView.KesModelInfo",
        L"KesModelInfo Class", L"Apartment")};

}  // namespace

KESTRA_COM_SERVER_EXPORTS(kClasses)

// Entry points of RecServerClient: the COM server of the play-index classes.
#include "CKestraViewPlayBasic.h"
#include "CKestraViewPlayEvent.h"
#include "CKestraViewPlayTriggerEvent.h"
#include "platform/export.h"

namespace {

using namespace RecServerClient;

const platform::ComClassEntry kClasses[] = {
    platform::ComClassEntryOf<CKestraViewPlayEvent>(
        CLSID_KestraViewPlayEvent, L"RecServerClient.KestraViewPlayEvent.1",
        L"RecServerClient.KestraViewPlayEvent", L"KestraViewPlayEvent Class", L"Apartment"),
    platform::ComClassEntryOf<CKestraViewPlayBasic>(
        CLSID_KestraViewPlayBasic, L"RecServerClient.KestraViewPlayBasic.1",
        L"RecServerClient.KestraViewPlayBasic", L"KestraViewPlayBasic Class", L"Apartment"),
    platform::ComClassEntryOf<CKestraViewPlayTriggerEvent>(
        CLSID_KestraViewPlayTriggerEvent, L"RecServerClient.KestraViewPlayTriggerEvent.1",
        L"RecServerClient.KestraViewPlayTriggerEvent", L"KestraViewPlayTriggerEvent Class",
        L"Apartment")};

}  // namespace

KESTRA_COM_SERVER_EXPORTS(kClasses)

// Entry points of RecServerClient: the COM server of the play-index classes and of the
// recording-server request classes.
#include "CKestraViewPlayBasic.h"
#include "CKestraViewPlayEvent.h"
#include "CKestraViewPlayTriggerEvent.h"
#include "CKestraViewRsNTServiceAgent.h"
#include "CKestraViewRsSoapClient.h"
#include "platform/export.h"

namespace {

using namespace RecServerClient;

// One row per creatable class: CLSID, factory, ProgID with version, ProgID without it, readable
// name and threading model. Clients find a class by its CLSID or ProgID, so changing either breaks
// callers that already use it. "Apartment" makes COM run the calls to an object on the thread of
// the single-threaded apartment it lives in, so they do not overlap in time.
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
        L"Apartment"),
    platform::ComClassEntryOf<CKestraViewRsSoapClient>(
        CLSID_KestraViewRsSoapClient, L"RecServerClient.KestraViewRsSoapClient.1",
        L"RecServerClient.KestraViewRsSoapClient", L"KestraViewRsSoapClient Class", L"Apartment"),
    // The one class whose factory hands out a single object.
    platform::ComClassEntry{CLSID_KestraViewRsNTServiceAgent, &CKestraViewRsNTServiceAgent::CreateSingleton,
                            L"RecServerClient.KestraViewRsNTServiceAgent.1",
                            L"RecServerClient.KestraViewRsNTServiceAgent", L"KestraViewRsNTServiceAgent Class",
                            L"Apartment"}};

}  // namespace

// Builds the module's exports from the table, so a new class needs a row there. It stands outside
// the namespaces, where kClasses can still be named within this translation unit.
KESTRA_COM_SERVER_EXPORTS(kClasses)

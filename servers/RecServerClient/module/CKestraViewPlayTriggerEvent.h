// KestraViewPlayTriggerEvent: the trigger events of a folder's triggerEventInfo.dat, cached in
// the object for the folder asked for last. Used by one thread (its apartment's); no locks.
#pragma once

#include "RecServerClient/RecServerClientInterfaces.h"
#include "RecServerClient/TriggerEvents.h"

namespace RecServerClient {

class CKestraViewPlayTriggerEvent
    : public platform::CComObject<CKestraViewPlayTriggerEvent,
                                  platform::CDispatchStub<IKestraViewPlayTriggerEvent>> {
 public:
  HRESULT GetEventInfo(BSTR bstrFolder, LONG lIndex, BSTR* pEventTime, VARIANT* pPre,
                       VARIANT* pPost, LONG* pResult) override;
  HRESULT GetEventCount(BSTR bstrFolder, LONG* pResult) override;

 private:
  CTriggerEventCache m_cache;
};

}  // namespace RecServerClient

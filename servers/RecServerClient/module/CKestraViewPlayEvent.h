// KestraViewPlayEvent: the event record files of a folder as a play list, through
// eventIndex.dat. Holds no state between calls.
#pragma once

#include "RecServerClient/RecServerClientInterfaces.h"

namespace RecServerClient {

class CKestraViewPlayEvent
    : public platform::CComObject<CKestraViewPlayEvent,
                                  platform::CDispatchStub<IKestraViewPlayEvent>> {
 public:
  HRESULT GetEventInfo(BSTR bstrFolder, LONG lIndex, BSTR* pFileName, VARIANT* pStartTime,
                       VARIANT* pEndTime, VARIANT* pEventTime, LONG* pResult) override;
  HRESULT GetEventCount(BSTR bstrFolder, LONG* pResult) override;
  HRESULT ClearCache(BSTR folderFullPath, LONG* result) override;
};

}  // namespace RecServerClient

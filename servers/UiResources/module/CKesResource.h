// KesResource: the COM face of the module's pack. It holds no state of its own.
#pragma once

#include "UiResources/UiResourcesInterfaces.h"

namespace UiResources {

class CKesResource : public platform::CComObject<CKesResource, platform::CDispatchStub<IKesResource>> {
 public:
  HRESULT getText(LONG nID, BSTR* retText) override;
  HRESULT getBinary(LONG nID, BYTE* pBuffer, LONG* pBufferSize) override;
  HRESULT getWholeFile(BYTE* pBuffer, LONG* pBufferSize) override;
  HRESULT getString(LONG nID, BSTR* retText) override { return getText(nID, retText); }
  HRESULT getLogString(LONG nID, BSTR* retText) override { return getText(nID, retText); }
};

}  // namespace UiResources

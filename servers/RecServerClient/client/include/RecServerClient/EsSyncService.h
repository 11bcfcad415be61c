// The enterprise sync service (urn:EsSync): its parts, fields in wire order, and the proxy with one
// call per operation, in the order of the service definition. The built-in address is a
// placeholder: callers set the address of every call.
#pragma once

#include <string>
#include <vector>

#include "RecServerClient/SoapParts.h"
#include "RecServerClient/SoapProxy.h"

namespace kesEsSyncService {

using RsSoap::SoapString;

struct EsCancelEnterprise_In {
  SoapString sessionKey;
  int rsServerId = 0;
  int syncRsFlag = 0;
  template <class V>
  void Visit(V& v) {
    v("sessionKey", sessionKey);
    v("rsServerId", rsServerId);
    v("syncRsFlag", syncRsFlag);
  }
};

using EsCancelEnterprise_Out = RsSoap::CReturnMessageOut;

class CEsSyncT : public RsSoap::CSoapProxy {
 public:
  static constexpr const char* kNamespace = "urn:EsSync";
  CEsSyncT() : CSoapProxy(kNamespace, L"http://localhost/es/sync/esSync.php") {}

  RS_SOAP_OPERATION(esCancelEnterprise, EsCancelEnterprise_In, EsCancelEnterprise_Out)
};

}  // namespace kesEsSyncService

// The recording schedule service (urn:EsRecSchedule): its parts, fields in wire order, and the proxy with one
// call per operation, in the order of the service definition. The built-in address is a
// placeholder: callers set the address of every call.
#pragma once

#include <string>
#include <vector>

#include "RecServerClient/SoapParts.h"
#include "RecServerClient/SoapProxy.h"

namespace kesEsRecScheduleService {

using RsSoap::SoapString;

struct EsUpdateScheduleWeekly_In {
  SoapString sessionKey;
  int rsServerId = 0;
  SoapString cameraIds;
  SoapString basicRecScheduleWeekly;
  SoapString eventRecScheduleWeekly;
  template <class V>
  void Visit(V& v) {
    v("sessionKey", sessionKey);
    v("rsServerId", rsServerId);
    v("cameraIds", cameraIds);
    v("basicRecScheduleWeekly", basicRecScheduleWeekly);
    v("eventRecScheduleWeekly", eventRecScheduleWeekly);
  }
};

using EsUpdateScheduleWeekly_Out = RsSoap::CReturnMessageOut;

class CEsRecScheduleT : public RsSoap::CSoapProxy {
 public:
  static constexpr const char* kNamespace = "urn:EsRecSchedule";
  CEsRecScheduleT() : CSoapProxy(kNamespace, L"http://localhost/es/api/KestraView.php") {}

  RS_SOAP_OPERATION(esUpdateScheduleWeekly, EsUpdateScheduleWeekly_In, EsUpdateScheduleWeekly_Out)
};

}  // namespace kesEsRecScheduleService

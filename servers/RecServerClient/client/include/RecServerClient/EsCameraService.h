// The camera service (urn:EsCamera): its parts, fields in wire order, and the proxy with one
// call per operation, in the order of the service definition. The built-in address is a
// placeholder: callers set the address of every call.
#pragma once

#include <string>
#include <vector>

#include "RecServerClient/SoapParts.h"
#include "RecServerClient/SoapProxy.h"

namespace kesEsCameraService {

using RsSoap::SoapString;

// The camera settings that the update and the insert carry alike, in wire order; each
// call's own fields go around them.
struct EsCameraSettings {
  // The number fields start at 0 and have no nil state, so a setting the caller leaves alone still
  // goes out as 0. An update therefore needs the full set of values, not just the changed ones.
  SoapString ip;
  int port = 0;
  SoapString userId;
  SoapString password;
  // The event fields stand in two places, these four and the eventRecord block at the end. That is
  // the wire order, so they are not to be brought together.
  int eventIsRec = 0;
  int eventPreImageId = 0;
  int eventAlertLevel = 0;
  int eventAlarm = 0;
  int liveFormatId = 0;
  int liveTransportId = 0;
  // The live picture has two sets of resolution, quality and rate, single and multi, which share
  // the one liveFormatId and liveTransportId above.
  int liveSingleResolutionId = 0;
  int liveSingleQualityId = 0;
  int liveSingleFpsId = 0;
  int liveMultiResolutionId = 0;
  int liveMultiQualityId = 0;
  int liveMultiFpsId = 0;
  int basicIsRec = 0;
  int basicIsRecAudio = 0;
  int basicFormatId = 0;
  int basicTransportId = 0;
  int basicResolutionId = 0;
  int basicQualityId = 0;
  int basicFpsId = 0;
  int dataKeepDay = 0;
  int deleteOnFull = 0;
  // This block has its own format, transport, resolution, quality and rate ids, independent of the
  // basic ones.
  int eventRecordFormatId = 0;
  int eventRecordTransportId = 0;
  int eventRecordResolutionId = 0;
  int eventRecordQualityId = 0;
  int eventRecordFpsId = 0;
  int eventRecordType = 0;
  int eventRecordPreSec = 0;
  int eventRecordPostSec = 0;
  int eventRecordDoRecAudio = 0;
  // Has another name than Visit because the Visit of a derived message would hide it; the derived
  // one calls it at the point where the settings belong. A new setting needs a field and a line
  // here, and then appears in both the update and the insert.
  template <class V>
  void VisitSettings(V& v) {
    v("ip", ip);
    v("port", port);
    v("userId", userId);
    v("password", password);
    v("eventIsRec", eventIsRec);
    v("eventPreImageId", eventPreImageId);
    v("eventAlertLevel", eventAlertLevel);
    v("eventAlarm", eventAlarm);
    v("liveFormatId", liveFormatId);
    v("liveTransportId", liveTransportId);
    v("liveSingleResolutionId", liveSingleResolutionId);
    v("liveSingleQualityId", liveSingleQualityId);
    v("liveSingleFpsId", liveSingleFpsId);
    v("liveMultiResolutionId", liveMultiResolutionId);
    v("liveMultiQualityId", liveMultiQualityId);
    v("liveMultiFpsId", liveMultiFpsId);
    v("basicIsRec", basicIsRec);
    v("basicIsRecAudio", basicIsRecAudio);
    v("basicFormatId", basicFormatId);
    v("basicTransportId", basicTransportId);
    v("basicResolutionId", basicResolutionId);
    v("basicQualityId", basicQualityId);
    v("basicFpsId", basicFpsId);
    v("dataKeepDay", dataKeepDay);
    v("deleteOnFull", deleteOnFull);
    v("eventRecordFormatId", eventRecordFormatId);
    v("eventRecordTransportId", eventRecordTransportId);
    v("eventRecordResolutionId", eventRecordResolutionId);
    v("eventRecordQualityId", eventRecordQualityId);
    v("eventRecordFpsId", eventRecordFpsId);
    v("eventRecordType", eventRecordType);
    v("eventRecordPreSec", eventRecordPreSec);
    v("eventRecordPostSec", eventRecordPostSec);
    v("eventRecordDoRecAudio", eventRecordDoRecAudio);
  }
};

// The base fields come first in the object but last on the wire: Visit sends the four own fields
// and then the settings.
struct EsUpdateCameraInfo_In : EsCameraSettings {
  SoapString sessionKey;
  int rsServerId = 0;
  int cameraId = 0;
  SoapString cameraName;
  template <class V>
  void Visit(V& v) {
    v("sessionKey", sessionKey);
    v("rsServerId", rsServerId);
    v("cameraId", cameraId);
    v("cameraName", cameraName);
    VisitSettings(v);
  }
};

using EsUpdateCameraInfo_Out = RsSoap::CReturnMessageOut;

// Names the camera by rsServerId and cameraId alone, so it does not derive from the settings.
struct EsDeleteCameraInfo_In {
  SoapString sessionKey;
  int rsServerId = 0;
  int cameraId = 0;
  template <class V>
  void Visit(V& v) {
    v("sessionKey", sessionKey);
    v("rsServerId", rsServerId);
    v("cameraId", cameraId);
  }
};

using EsDeleteCameraInfo_Out = RsSoap::CReturnMessageOut;

// Starts with the same four elements as the update, then adds the group and model ids before the
// settings and the cipherKey after them.
struct EsInsertCameraInfo_In : EsCameraSettings {
  SoapString sessionKey;
  int rsServerId = 0;
  int cameraId = 0;
  SoapString cameraName;
  int cameraGroupId = 0;
  int modelId = 0;
  SoapString cipherKey;
  template <class V>
  void Visit(V& v) {
    v("sessionKey", sessionKey);
    v("rsServerId", rsServerId);
    v("cameraId", cameraId);
    v("cameraName", cameraName);
    v("cameraGroupId", cameraGroupId);
    v("modelId", modelId);
    // Must stay between modelId and cipherKey; moving it changes the wire order of the whole
    // request.
    VisitSettings(v);
    v("cipherKey", cipherKey);
  }
};

using EsInsertCameraInfo_Out = RsSoap::CReturnMessageOut;

// The three operations share one answer type, CReturnMessageOut, so their results can be handled
// by the same code.
class CEsCameraT : public RsSoap::CSoapProxy {
 public:
  static constexpr const char* kNamespace = "urn:EsCamera";
  CEsCameraT() : CSoapProxy(kNamespace, L"http://localhost/es/api/kestraview.php") {}

  RS_SOAP_OPERATION(esUpdateCameraInfo, EsUpdateCameraInfo_In, EsUpdateCameraInfo_Out)
  RS_SOAP_OPERATION(esDeleteCameraInfo, EsDeleteCameraInfo_In, EsDeleteCameraInfo_Out)
  RS_SOAP_OPERATION(esInsertCameraInfo, EsInsertCameraInfo_In, EsInsertCameraInfo_Out)
};

}  // namespace kesEsCameraService

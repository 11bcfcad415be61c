// The agent service (urn:AgentService): its parts, fields in wire order, and the proxy with one
// call per operation, in the order of the service definition. The built-in address is a
// placeholder: callers set the address of every call.
#pragma once

#include <string>
#include <vector>

#include "RecServerClient/SoapParts.h"
#include "RecServerClient/SoapProxy.h"

namespace KesAgentService {

using RsSoap::SoapString;

// An array item. Visit hands the visitor each element name with a reference to its field, so one
// method can serve both writing and reading. The order of the calls in Visit is the wire order,
// and the quoted names are the element names: a C++ field can be renamed freely, its string
// cannot.
struct serverList {
  // The structs used as array items carry their type name themselves; the In and Out messages have
  // none, as theirs is given along with the operation in the proxy.
  static constexpr const char* kTypeName = "serverList";
  int id = 0;
  SoapString address;
  SoapString serverName;
  template <class V>
  void Visit(V& v) {
    v("id", id);
    v("address", address);
    v("serverName", serverName);
  }
};

// The item of the setUseAgentManagerCamera request, a camera with its on or off value. The element
// is spelled camera_id here and in CameraList but cameraId in returnCodeList; the spellings belong
// to the wire and must not be unified.
struct UseAgentManagerCameraList {
  static constexpr const char* kTypeName = "UseAgentManagerCameraList";
  int camera_id = 0;
  bool is_use = false;
  template <class V>
  void Visit(V& v) {
    v("camera_id", camera_id);
    v("is_use", is_use);
  }
};

// The result for one camera, used by the answers of setUseAgentManagerCamera and
// setAgentManagerInfo. Its cameraReturnCode is separate from the returnCode of the whole answer.
struct returnCodeList {
  static constexpr const char* kTypeName = "returnCodeList";
  int cameraReturnCode = 0;
  SoapString cameraErrorString;
  int cameraId = 0;
  SoapString cameraName;
  template <class V>
  void Visit(V& v) {
    v("cameraReturnCode", cameraReturnCode);
    v("cameraErrorString", cameraErrorString);
    v("cameraId", cameraId);
    v("cameraName", cameraName);
  }
};

// Holds an id and no flag, unlike UseAgentManagerCameraList, so the two item types cannot stand in
// for each other.
struct CameraList {
  static constexpr const char* kTypeName = "CameraList";
  int camera_id = 0;
  template <class V>
  void Visit(V& v) {
    v("camera_id", camera_id);
  }
};

// Carries three codes of its own. Its returnCode belongs to this one item; the answer around it
// has another field of the same name for the whole call, so a caller has to look at both levels.
struct customviewRegisterInfo {
  static constexpr const char* kTypeName = "customviewRegisterInfo";
  int customviewId = 0;
  SoapString customviewName;
  int sendErrorCode = 0;
  int httpStatus = 0;
  int returnCode = 0;
  SoapString description;
  template <class V>
  void Visit(V& v) {
    v("customviewId", customviewId);
    v("customviewName", customviewName);
    v("sendErrorCode", sendErrorCode);
    v("httpStatus", httpStatus);
    v("returnCode", returnCode);
    v("description", description);
  }
};

using IsAlive_In = RsSoap::CSessionKeyIn;

using IsAlive_Out = RsSoap::CReturnCodeOut;

// Has no session key, because the answer to this request is what supplies one.
struct Login_In {
  SoapString userName;
  SoapString userPass;
  template <class V>
  void Visit(V& v) {
    v("userName", userName);
    v("userPass", userPass);
  }
};

// The sessionKey is what later requests send back. An Out object that was never filled already
// holds returnCode 0, so look at the HRESULT of the call before trusting the code; the same goes
// for the other answers.
struct Login_Out {
  SoapString sessionKey;
  int userId = 0;
  int salt = 0;
  int returnCode = 0;
  template <class V>
  void Visit(V& v) {
    v("sessionKey", sessionKey);
    v("userId", userId);
    v("salt", salt);
    v("returnCode", returnCode);
  }
};

using getRecordingServerInfo_In = RsSoap::CSessionKeyIn;

// The vector is empty until an answer fills it, so an empty list by itself does not tell a failed
// call from a server with no entries.
struct getRecordingServerInfo_Out {
  std::vector<serverList> serverList_Array_Out;
  int returnCode = 0;
  template <class V>
  void Visit(V& v) {
    v("serverList_Array_Out", serverList_Array_Out);
    v("returnCode", returnCode);
  }
};

// Sends two different camera ids, which are both plain int and easy to swap unnoticed. The session
// key comes first here but last in getAmCameraId_In.
struct GetNaReceiverSetting_In {
  SoapString sessionKey;
  int cameraId = 0;
  int esAmCameraId = 0;
  template <class V>
  void Visit(V& v) {
    v("sessionKey", sessionKey);
    v("cameraId", cameraId);
    v("esAmCameraId", esAmCameraId);
  }
};

// ASReturnCode and returnCode are two separate elements, and ASReturnCode goes first.
struct GetNaReceiverSetting_Out {
  SoapString httpUrl;
  int ASReturnCode = 0;
  int returnCode = 0;
  SoapString returnMessage;
  template <class V>
  void Visit(V& v) {
    v("httpUrl", httpUrl);
    v("ASReturnCode", ASReturnCode);
    v("returnCode", returnCode);
    v("returnMessage", returnMessage);
  }
};

// A request without elements, not even a session key. Visit must still exist because messages are
// handled through it; the cast to void keeps the unused parameter from raising a warning.
struct getServerInfo_In {
  template <class V>
  void Visit(V& v) {
    (void)v;
  }
};

struct getServerInfo_Out {
  int serverType = 0;
  int returnCode = 0;
  template <class V>
  void Visit(V& v) {
    v("serverType", serverType);
    v("returnCode", returnCode);
  }
};

// The session key follows the two ids; the order of the calls in Visit must stay so.
struct getAmCameraId_In {
  int serverId = 0;
  int cameraId = 0;
  SoapString sessionKey;
  template <class V>
  void Visit(V& v) {
    v("serverId", serverId);
    v("cameraId", cameraId);
    v("sessionKey", sessionKey);
  }
};

struct getAmCameraId_Out {
  int amCameraId = 0;
  int returnCode = 0;
  SoapString returnMessage;
  template <class V>
  void Visit(V& v) {
    v("amCameraId", amCameraId);
    v("returnCode", returnCode);
    v("returnMessage", returnMessage);
  }
};

struct esGetRSSessionKey_In {
  int serverId = 0;
  SoapString sessionKey;
  template <class V>
  void Visit(V& v) {
    v("serverId", serverId);
    v("sessionKey", sessionKey);
  }
};

// The rsSessionKey returned here is another key than the sessionKey sent in the request, so the
// one must not overwrite the other.
struct esGetRSSessionKey_Out {
  SoapString rsSessionKey;
  int returnCode = 0;
  template <class V>
  void Visit(V& v) {
    v("rsSessionKey", rsSessionKey);
    v("returnCode", returnCode);
  }
};

// The array goes before the session key. Its element name is the field's name, not the name of the
// item type.
struct setUseAgentManagerCamera_In {
  std::vector<UseAgentManagerCameraList> useAgentManagerCameraList_Array_In;
  SoapString sessionKey;
  template <class V>
  void Visit(V& v) {
    v("useAgentManagerCameraList_Array_In", useAgentManagerCameraList_Array_In);
    v("sessionKey", sessionKey);
  }
};

// One returnCode for the call and a list with a code per camera, so a good returnCode does not
// replace reading the items.
struct setUseAgentManagerCamera_Out {
  std::vector<returnCodeList> returnCodeList_Array_Out;
  int returnCode = 0;
  template <class V>
  void Visit(V& v) {
    v("returnCodeList_Array_Out", returnCodeList_Array_Out);
    v("returnCode", returnCode);
  }
};

using getAgentManager_In = RsSoap::CSessionKeyIn;

// The first four fields are the ones setAgentManager_In sends, in the same order. The id is text
// here, while serverList has a numeric id.
struct getAgentManager_Out {
  SoapString address;
  int port = 0;
  SoapString id;
  SoapString password;
  int returnCode = 0;
  template <class V>
  void Visit(V& v) {
    v("address", address);
    v("port", port);
    v("id", id);
    v("password", password);
    v("returnCode", returnCode);
  }
};

using deleteAgentManager_In = RsSoap::CSessionKeyIn;

// Two results: returnDeleteCode, which setAgentManager_Out carries as well, and then the
// returnCode that the other answers have too.
struct deleteAgentManager_Out {
  int returnDeleteCode = 0;
  int returnCode = 0;
  template <class V>
  void Visit(V& v) {
    v("returnDeleteCode", returnDeleteCode);
    v("returnCode", returnCode);
  }
};

using checkSessionKey_In = RsSoap::CSessionKeyIn;

using checkSessionKey_Out = RsSoap::CReturnCodeOut;

using Logout_In = RsSoap::CSessionKeyIn;

using Logout_Out = RsSoap::CReturnCodeOut;

using getUseAgentManagerCamera_In = RsSoap::CSessionKeyIn;

// Despite the element name, the items are CameraList (the id alone) and not
// UseAgentManagerCameraList.
struct getUseAgentManagerCamera_Out {
  std::vector<CameraList> useAgentManagerCameraList_Array_Out;
  int returnCode = 0;
  template <class V>
  void Visit(V& v) {
    v("useAgentManagerCameraList_Array_Out", useAgentManagerCameraList_Array_Out);
    v("returnCode", returnCode);
  }
};

// One customviewId goes out, while the answer brings a list of results.
struct registerAllMultiview_In {
  SoapString sessionKey;
  int customviewId = 0;
  template <class V>
  void Visit(V& v) {
    v("sessionKey", sessionKey);
    v("customviewId", customviewId);
  }
};

struct registerAllMultiview_Out {
  std::vector<customviewRegisterInfo> customviewRegisterInfo_Array_Out;
  int returnCode = 0;
  template <class V>
  void Visit(V& v) {
    v("customviewRegisterInfo_Array_Out", customviewRegisterInfo_Array_Out);
    v("returnCode", returnCode);
  }
};

struct setAgentManager_In {
  SoapString address;
  int port = 0;
  SoapString id;
  SoapString password;
  SoapString sessionKey;
  template <class V>
  void Visit(V& v) {
    v("address", address);
    v("port", port);
    v("id", id);
    v("password", password);
    v("sessionKey", sessionKey);
  }
};

// The array stands between the two codes on the wire, so the codes cannot be visited together.
struct setAgentManager_Out {
  int returnDeleteCode = 0;
  std::vector<returnCodeList> returnSetCodeList_Array_Out;
  int returnCode = 0;
  template <class V>
  void Visit(V& v) {
    v("returnDeleteCode", returnDeleteCode);
    v("returnSetCodeList_Array_Out", returnSetCodeList_Array_Out);
    v("returnCode", returnCode);
  }
};

// Ties each operation name to its request and answer types. The names do not always agree:
// getAgentManagerInfo uses getAgentManager_In and getAgentManager_Out, and login uses Login_In
// with a capital letter.
class CAgentServiceT : public RsSoap::CSoapProxy {
 public:
  static constexpr const char* kNamespace = "urn:AgentService";
  // Used by getNaReceiverSetting alone; the other operations stay with the namespace given to the
  // constructor.
  static constexpr const char* kCameraNamespace = "urn:Camera";
  CAgentServiceT() : CSoapProxy(kNamespace, L"http://localhost/rs/AgentServicedata/AgentManageData.php") {}

  RS_SOAP_OPERATION(isAlive, IsAlive_In, IsAlive_Out)
  RS_SOAP_OPERATION(login, Login_In, Login_Out)
  RS_SOAP_OPERATION(getRecordingServerInfo, getRecordingServerInfo_In, getRecordingServerInfo_Out)
  HRESULT getNaReceiverSetting(const GetNaReceiverSetting_In& in, GetNaReceiverSetting_Out& out) {
    // Invoke takes the namespace as a pointer to a std::string, so the constant needs a string
    // object. Being static, it is built once, on the first call, and the pointer stays valid
    // afterwards.
    static const std::string kNs = kCameraNamespace;
    // Written out by hand because this call passes its own namespace as the last argument. The
    // operation starts with a small g and the type names with a capital G; as plain strings they
    // are not checked by the compiler.
    return Invoke("getNaReceiverSetting", "GetNaReceiverSetting_In", in, "GetNaReceiverSetting_Out", out, &kNs);
  }
  RS_SOAP_OPERATION(getServerInfo, getServerInfo_In, getServerInfo_Out)
  RS_SOAP_OPERATION(getAmCameraId, getAmCameraId_In, getAmCameraId_Out)
  RS_SOAP_OPERATION(esGetRSSessionKey, esGetRSSessionKey_In, esGetRSSessionKey_Out)
  RS_SOAP_OPERATION(setUseAgentManagerCamera, setUseAgentManagerCamera_In, setUseAgentManagerCamera_Out)
  RS_SOAP_OPERATION(getAgentManagerInfo, getAgentManager_In, getAgentManager_Out)
  RS_SOAP_OPERATION(deleteAgentManager, deleteAgentManager_In, deleteAgentManager_Out)
  RS_SOAP_OPERATION(checkSessionKey, checkSessionKey_In, checkSessionKey_Out)
  RS_SOAP_OPERATION(logout, Logout_In, Logout_Out)
  RS_SOAP_OPERATION(getUseAgentManagerCamera, getUseAgentManagerCamera_In, getUseAgentManagerCamera_Out)
  RS_SOAP_OPERATION(registerAllMultiview, registerAllMultiview_In, registerAllMultiview_Out)
  RS_SOAP_OPERATION(setAgentManagerInfo, setAgentManager_In, setAgentManager_Out)
};

}  // namespace KesAgentService

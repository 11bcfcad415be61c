// The session service (urn:Session): its parts, fields in wire order, and the proxy with one
// call per operation, in the order of the service definition. The built-in address is a
// placeholder: callers set the address of every call.
#pragma once

#include <string>
#include <vector>

#include "RecServerClient/SoapParts.h"
#include "RecServerClient/SoapProxy.h"

namespace kesSessionService {

using RsSoap::SoapString;

using IsAlive_In = RsSoap::CSessionKeyIn;

using IsAlive_Out = RsSoap::CReturnMessageOut;

struct Login_In {
  SoapString userName;
  SoapString password;
  int isLogging = 0;
  int isSingleSignOn = 0;
  template <class V>
  void Visit(V& v) {
    v("userName", userName);
    v("password", password);
    v("isLogging", isLogging);
    v("isSingleSignOn", isSingleSignOn);
  }
};

struct Login_Out {
  int userId = 0;
  int userType = 0;
  int serverType = 0;
  SoapString sessionKey;
  int returnCode = 0;
  SoapString returnMessage;
  template <class V>
  void Visit(V& v) {
    v("userId", userId);
    v("userType", userType);
    v("serverType", serverType);
    v("sessionKey", sessionKey);
    v("returnCode", returnCode);
    v("returnMessage", returnMessage);
  }
};

using Logout_In = RsSoap::CSessionKeyIn;

using Logout_Out = RsSoap::CReturnMessageOut;

struct ErLogin_In {
  SoapString erLoginName;
  SoapString erLoginPassword;
  template <class V>
  void Visit(V& v) {
    v("erLoginName", erLoginName);
    v("erLoginPassword", erLoginPassword);
  }
};

struct ErLogin_Out {
  SoapString sessionKey;
  int returnCode = 0;
  SoapString returnMessage;
  template <class V>
  void Visit(V& v) {
    v("sessionKey", sessionKey);
    v("returnCode", returnCode);
    v("returnMessage", returnMessage);
  }
};

class CSessionT : public RsSoap::CSoapProxy {
 public:
  static constexpr const char* kNamespace = "urn:Session";
  CSessionT() : CSoapProxy(kNamespace, L"http://localhost/session/session.php") {}

  RS_SOAP_OPERATION(isAlive, IsAlive_In, IsAlive_Out)
  RS_SOAP_OPERATION(login, Login_In, Login_Out)
  RS_SOAP_OPERATION(logout, Logout_In, Logout_Out)
  RS_SOAP_OPERATION(erLogin, ErLogin_In, ErLogin_Out)
};

}  // namespace kesSessionService

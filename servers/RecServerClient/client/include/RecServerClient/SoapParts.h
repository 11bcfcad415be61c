// The parts that many operations of the recording-server services share field for field: an
// input of the session key alone, and answers of the return code alone or with its message.
// Each operation names its own part ("Logout_In") as an alias of one of these; the part names
// on the wire come from the proxy's call, not from the type.
#pragma once

#include "RecServerClient/SoapEnvelope.h"

namespace RsSoap {

struct CSessionKeyIn {
  SoapString sessionKey;
  template <class V>
  void Visit(V& v) {
    v("sessionKey", sessionKey);
  }
};

struct CReturnCodeOut {
  int returnCode = 0;
  template <class V>
  void Visit(V& v) {
    v("returnCode", returnCode);
  }
};

struct CReturnMessageOut {
  int returnCode = 0;
  SoapString returnMessage;
  template <class V>
  void Visit(V& v) {
    v("returnCode", returnCode);
    v("returnMessage", returnMessage);
  }
};

}  // namespace RsSoap

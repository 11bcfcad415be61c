// A test module with its own copy of the socket layer: one export sets the module's socket
// time-out as a taker's Initialize does, the other answers what a socket built now copies.
#include "net/MyLockedSocket.h"
#include "net/SocketHelpers.h"
#include "platform/export.h"

KESTRA_EXPORT_C void SetModuleSocketTimeoutSeconds(int seconds) { ModuleSocketTimeout = seconds * 1000; }

KESTRA_EXPORT_C unsigned NewSocketTimeout() {
  CMyLockedSocket socket;
  return socket.m_nTimeout;
}

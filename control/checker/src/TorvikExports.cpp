// VerifyTorvik's two exports.
#include "KestraLib/PluginExports.h"
#include "checker/TorvikConfigChecker.h"
#include "platform/trace.h"

// Ownership passes to the caller as a raw pointer, to be returned to the delete export below.
KESTRA_EXPORT_C KestraLib::ICameraConfigChecker* CreateCameraConfigChecker() {
  platform::OutputDebugString("CreateCameraConfigChecker\n");
  return KestraLib::NewPluginObject<VerifyTorvik::CCameraConfigChecker>();
}

// Destroys through the interface's virtual destructor; null is allowed.
KESTRA_EXPORT_C void DeleteCameraConfigChecker(KestraLib::ICameraConfigChecker* checker) {
  platform::OutputDebugString("DeleteCameraConfigChecker\n");
  delete checker;
}

// VerifyElmo's two exports.
#include "KestraLib/PluginExports.h"
#include "checker/ElmoConfigChecker.h"
#include "platform/trace.h"

// The caller gets a raw pointer and gives it back through DeleteCameraConfigChecker.
KESTRA_EXPORT_C KestraLib::ICameraConfigChecker* CreateCameraConfigChecker() {
  platform::OutputDebugString("CreateCameraConfigChecker\n");
  return KestraLib::NewPluginObject<VerifyElmo::CCameraConfigChecker>();
}

// The interface's virtual destructor runs the checker's own; a null pointer does nothing.
KESTRA_EXPORT_C void DeleteCameraConfigChecker(KestraLib::ICameraConfigChecker* checker) {
  platform::OutputDebugString("DeleteCameraConfigChecker\n");
  delete checker;
}

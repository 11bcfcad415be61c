// The controller's two exports.
#include "KestraLib/PluginExports.h"
#include "control/CameraControl.h"
#include "platform/trace.h"

KESTRA_EXPORT_C KestraLib::ICameraController* CreateCameraController() {
  platform::OutputDebugString("CreateCameraController\n");
  return KestraLib::NewPluginObject<CCameraControl>();
}

// Ends the life of a controller obtained from CreateCameraController, so the pointer must not be
// used afterwards; a null pointer is accepted, as delete ignores it.
KESTRA_EXPORT_C void DeleteCameraController(KestraLib::ICameraController* controller) {
  platform::OutputDebugString("DeleteCameraController\n");
  delete controller;
}

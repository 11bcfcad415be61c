// The camera-controller plug-in: pan, tilt, zoom and presets. Commands run on the caller's
// thread and report failures as exceptions.
#pragma once

#include "KestraLib/Plugin.h"
#include "platform/export.h"

namespace KestraLib {

class CNetworkConfig;

// Exports CreateCameraController / DeleteCameraController.
class KESTRA_VISIBLE ICameraController {
 public:
  virtual ~ICameraController() = default;
  // reserved is unread.
  virtual bool Initialize(const ParameterMap& parameters, const CNetworkConfig& network,
                          const void* reserved) = 0;
  virtual void Pan(int direction) = 0;   // 0 left, 1 right
  virtual void Tilt(int direction) = 0;  // 0 up, 1 down
  virtual void Zoom(int direction) = 0;  // 0 in, 1 out
  virtual void GoPreset(int preset) = 0;
  virtual void GoHome() = 0;
  virtual void PtzPanTilt(int pan, int tilt) = 0;
  virtual void PtzZoom(int zoom) = 0;
  // Centres the camera on point (x, y) of a picture of the given size.
  virtual void PtzMoveToCenter(int width, int height, int x, int y) = 0;

 protected:
  ICameraController() = default;
  ICameraController(const ICameraController&) = delete;
  ICameraController& operator=(const ICameraController&) = delete;
};

}  // namespace KestraLib

// DecodeJpeg: JPEG still images (format "Jpeg") and motion-JPEG streams (format "MJpeg").
#include "KestraLib/PluginExports.h"
#include "jpeg/ImageVisualizer.h"
#include "jpeg/MotionVisualizer.h"

#include <new>

// With nothrow, a failed allocation gives the host a null pointer instead of an exception crossing
// the plugin boundary.
KESTRA_EXPORT_C KestraLib::IImageVisualizer* CreateImageVisualizer() {
  return new (std::nothrow) MyCamera::CImageVisualizer(MyCamera::DecodeJpegRules());
}

KESTRA_EXPORT_C KestraLib::IMotionVisualizer* CreateMotionVisualizer() {
  return new (std::nothrow) MyCamera::CMotionVisualizer(MyCamera::DecodeJpegRules());
}

// Objects go back through this export so that the module that allocated them also frees them; null
// is accepted.
KESTRA_EXPORT_C void DeleteImageVisualizer(KestraLib::IImageVisualizer* object) { delete object; }

KESTRA_EXPORT_C void DeleteMotionVisualizer(KestraLib::IMotionVisualizer* object) { delete object; }

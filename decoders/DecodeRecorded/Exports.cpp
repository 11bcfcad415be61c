// DecodeRecorded: the older build of the JPEG visualizers for recorded data (no format check
// in the motion visualizer's Initialize, no decoding into the caller's picture, libjpeg errors
// and trailing data as a failed decode).
#include "KestraLib/PluginExports.h"
#include "jpeg/ImageVisualizer.h"
#include "jpeg/MotionVisualizer.h"

#include <new>

KESTRA_EXPORT_C KestraLib::IImageVisualizer* CreateImageVisualizer() {
  return new (std::nothrow) MyCamera::CImageVisualizer(MyCamera::DecodeRecordedRules());
}

KESTRA_EXPORT_C KestraLib::IMotionVisualizer* CreateMotionVisualizer() {
  return new (std::nothrow) MyCamera::CMotionVisualizer(MyCamera::DecodeRecordedRules());
}

KESTRA_EXPORT_C void DeleteImageVisualizer(KestraLib::IImageVisualizer* object) { delete object; }

KESTRA_EXPORT_C void DeleteMotionVisualizer(KestraLib::IMotionVisualizer* object) { delete object; }

// DecodeH264Sx: the H.264 motion visualizer of AUD-delimited camera streams, with a
// deinterlacing stage for field-coded streams.
#include "DecodeH264/H264Rules.h"
#include "KestraLib/PluginExports.h"
#include "visualizer/MotionVisualizer.h"

KESTRA_EXPORT_C KestraLib::IMotionVisualizer* CreateMotionVisualizer() {
  return MyCamera::NewMotionVisualizer(MyCamera::H264SxRules());
}

KESTRA_EXPORT_C void DeleteMotionVisualizer(KestraLib::IMotionVisualizer* object) { delete object; }

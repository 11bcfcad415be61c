// DecodeH264: the generic H.264 motion visualizer (each frame begins with its picture NAL unit;
// the parameter sets come as the "sprop-parameter-sets" decode parameter).
#include "DecodeH264/H264Rules.h"
#include "KestraLib/PluginExports.h"
#include "visualizer/MotionVisualizer.h"

KESTRA_EXPORT_C KestraLib::IMotionVisualizer* CreateMotionVisualizer() {
  return MyCamera::NewMotionVisualizer(MyCamera::H264GenericRules());
}

KESTRA_EXPORT_C void DeleteMotionVisualizer(KestraLib::IMotionVisualizer* object) { delete object; }

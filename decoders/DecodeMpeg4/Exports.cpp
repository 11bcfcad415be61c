// DecodeMpeg4: the MPEG-4 Part 2 motion visualizer, older revision; the same visualizer as
// DecodeMpeg4PanasonicBB.
#include "DecodeMpeg4PanasonicBB/Mpeg4Rules.h"
#include "KestraLib/PluginExports.h"
#include "visualizer/MotionVisualizer.h"

KESTRA_EXPORT_C KestraLib::IMotionVisualizer* CreateMotionVisualizer() {
  return MyCamera::NewMotionVisualizer(MyCamera::Mpeg4Rules());
}

KESTRA_EXPORT_C void DeleteMotionVisualizer(KestraLib::IMotionVisualizer* object) { delete object; }

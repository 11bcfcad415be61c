// DecodeMpeg4PanasonicBB: the MPEG-4 Part 2 motion visualizer (format "Mpeg4"; the stream
// headers in the frames or as the "sequence_header" and "gov_header" decode parameters).
#include "DecodeMpeg4PanasonicBB/Mpeg4Rules.h"
#include "KestraLib/PluginExports.h"
#include "visualizer/MotionVisualizer.h"

KESTRA_EXPORT_C KestraLib::IMotionVisualizer* CreateMotionVisualizer() {
  return MyCamera::NewMotionVisualizer(MyCamera::Mpeg4Rules());
}

KESTRA_EXPORT_C void DeleteMotionVisualizer(KestraLib::IMotionVisualizer* object) { delete object; }

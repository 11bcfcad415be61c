// What differs between the two JPEG visualizer libraries built from these sources:
// DecodeJpeg and the older DecodeRecorded (chosen for recorded data).
#pragma once

#include "jpeg/JpegDecoder.h"

namespace MyCamera {

// Sources of the visualizers' exceptions.
inline constexpr char kImageVisualizerSource[] = "ImageVisualizer";
inline constexpr char kMotionVisualizerSource[] = "MotionVisualizer";

struct CJpegRules {
  JpegBuild build;
  // Revision texts of the two visualizer sources.
  const char* imageRevision;
  const char* motionRevision;
  // Lines of the image visualizer's throw sites (the same in both builds).
  int getImageConfigLine;
  int setImageConfigLine;
  int imageVisualizeLine;
  // Lines of the motion visualizer's throw sites.
  int getMotionConfigLine;
  int setMotionConfigLine;
  int motionVisualizeLine;
  int visualizeIntoPictureLine;  // with a caller picture
  int visualizeIntoNewLine;      // without one
  // The motion visualizer's Initialize checks the configuration as SetMotionConfig does
  // (DecodeJpeg) or takes it as it is (DecodeRecorded).
  bool initializeChecksFormat;
};

const CJpegRules& DecodeJpegRules();
const CJpegRules& DecodeRecordedRules();

// Throws "decompressJpeg fail." from source at line: a KestraLib::CException_CameraError in
// DecodeJpeg, a KestraLib::CException_LogicError in DecodeRecorded.
[[noreturn]] void ThrowDecompressFail(const CJpegRules& rules, const char* revision, const char* source,
                                      int line);

}  // namespace MyCamera

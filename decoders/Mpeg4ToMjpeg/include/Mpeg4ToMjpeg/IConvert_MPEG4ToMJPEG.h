// Interface of the module Mpeg4ToMjpeg.so: turns an older recorder's MPEG-4 recording
// (record layout before 2.2, packets with 24-byte headers) into a motion-JPEG record file
// and, optionally, its G.711 mu-law audio into raw 16-bit PCM.
//
// The record store loads the module with dlopen and binds the two exports by name:
//   auto create = reinterpret_cast<PFN_CreateConvert_MPEG4ToMJPEG>(
//       dlsym(handle, kCreateConvertExportName));
// An object made by CreateConvert_MPEG4ToMJPEG is destroyed only by
// DeleteConvert_MPEG4ToMJPEG of the same module.
#pragma once

#include <cstdint>

#include "platform/export.h"

class KESTRA_VISIBLE IConvert_MPEG4ToMJPEG {
 public:
  virtual ~IConvert_MPEG4ToMJPEG() = default;

  // Converts every video packet into the motion-JPEG file at videoOutPath and every
  // mu-law audio packet into the PCM file at audioOutPath (no audio file when
  // audioOutPath is null). startTime and endTime point at seconds since 1970; the start
  // must lie within the recording's stretch as its file name gives it (see
  // RecordNameTimes.h). Paths are 8-bit text in the CP932 code page.
  // Returns 1 when the conversion ran, 0 when it did not start or an output could not be
  // created or written.
  virtual int ConvertVideoAndAudio(const std::int64_t* startTime, const std::int64_t* endTime,
                                   const char* sdpPath, const char* recordPath,
                                   const char* videoOutPath, const char* audioOutPath) = 0;

  // As ConvertVideoAndAudio, but only the frames that start a group (intra frames) are
  // converted and no audio file is written. The last argument is not used (pass 0.0).
  virtual int ConvertVideo(const std::int64_t* startTime, const std::int64_t* endTime,
                           const char* sdpPath, const char* recordPath,
                           const char* videoOutPath, const char* audioOutPath,
                           double unused) = 0;
};

// Export names and their types.
inline constexpr char kCreateConvertExportName[] = "CreateConvert_MPEG4ToMJPEG";
inline constexpr char kDeleteConvertExportName[] = "DeleteConvert_MPEG4ToMJPEG";
using PFN_CreateConvert_MPEG4ToMJPEG = IConvert_MPEG4ToMJPEG* (*)();
using PFN_DeleteConvert_MPEG4ToMJPEG = void (*)(IConvert_MPEG4ToMJPEG*);

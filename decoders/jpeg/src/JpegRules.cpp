/*
 * Holds one constant rule set for each of the two builds and turns a failed decode into the
 * exception that build throws.
 */
#include "jpeg/JpegRules.h"

#include "KestraLib/Exception.h"

namespace MyCamera {

const CJpegRules& DecodeJpegRules() {
  static const CJpegRules rules{JpegBuild::kJpeg, "$Rev: 1050 $", "$Rev: 1039 $", 55, 67, 82,
                                60, 74, 101, 157, 173, true};
  return rules;
}

const CJpegRules& DecodeRecordedRules() {
  static const CJpegRules rules{JpegBuild::kRecorded, "$Rev: 227 $", "$Rev: 650 $", 55, 67, 82,
                                62, 76, 103, 151, 151, false};
  return rules;
}

void ThrowDecompressFail(const CJpegRules& rules, const char* revision, const char* source, int line) {
  static const wchar_t kMessage[] = L"decompressJpeg fail.";
  // The rules choose only the exception class; message text, revision, source and line are the
  // same or come straight from the caller.
  if (rules.build == JpegBuild::kRecorded)
    throw KestraLib::CException_LogicError(revision, source, line, kMessage);
  throw KestraLib::CException_CameraError(revision, source, line, kMessage);
}

}  // namespace MyCamera

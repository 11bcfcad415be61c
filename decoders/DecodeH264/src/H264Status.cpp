/*
 * Turns a decoder status into the message and the reported line number of a
 * KestraLib::CException_UserDataError. Message and line are looked up in the same table by status;
 * one without an entry gets its number in the message and a line from the fallback row. Build and
 * phase only choose the column.
 */
#include "DecodeH264/H264Status.h"

#include "KestraLib/Exception.h"

#include <string>

namespace MyCamera {

namespace {

// Named statuses, their texts and the lines of their throw sites:
// Sx init, Sx decode, generic init, generic decode.
struct StatusEntry {
  int status;
  const wchar_t* message;
  int lines[4];
};
const StatusEntry kStatuses[] = {
    {kH264ErrNullPtr, L"GetFrame fail UMC_ERR_NULL_PTR", {292, 392, 220, 301}},
    {kH264ErrNotEnoughData, L"GetFrame fail UMC_ERR_NOT_ENOUGH_DATA", {294, 399, 222, 308}},
    {kH264ErrNotInitialized, L"GetFrame fail UMC_ERR_NOT_INITIALIZED", {296, 401, 224, 310}},
    {kH264ErrInit, L"GetFrame fail UMC_ERR_INIT", {298, 403, 226, 312}},
    {kH264ErrSync, L"GetFrame fail UMC_ERR_SYNC", {300, 405, 228, 314}},
};
const int kOtherLines[4] = {305, 410, 233, 319};

int LineIndex(H264Build build, H264Phase phase) {
  // The result must follow the column order of StatusEntry::lines and kOtherLines: the build picks
  // the pair, the phase the place in it. Generic decode is 2 + 1 = 3, so kH264ErrSync gives 314
  // there.
  return (build == H264Build::kSx ? 0 : 2) + (phase == H264Phase::kInit ? 0 : 1);
}

const StatusEntry* FindStatus(int status) {
  for (const StatusEntry& entry : kStatuses)
    if (entry.status == status) return &entry;
  return nullptr;
}

}  // namespace

std::wstring H264StatusMessage(int status) {
  if (const StatusEntry* entry = FindStatus(status)) return entry->message;
  return L"GetFrame fail [" + std::to_wstring(status) + L"].";
}

int H264StatusLine(H264Build build, H264Phase phase, int status) {
  const StatusEntry* entry = FindStatus(status);
  return entry ? entry->lines[LineIndex(build, phase)] : kOtherLines[LineIndex(build, phase)];
}

void ThrowH264Status(H264Build build, H264Phase phase, int status) {
  const std::wstring message = H264StatusMessage(status);
  throw KestraLib::CException_UserDataError(kDecoderH264Revision, kDecoderH264Source,
                                            H264StatusLine(build, phase, status), message.c_str());
}

}  // namespace MyCamera

/*
 * Turns a failed codec call and its status into the exception the decoder throws. One table gives
 * the named codes their text and a line number per call; ThrowMpeg4Status joins message and line,
 * and statuses outside the table fall back to the number itself and a common line per call.
 */
#include "DecodeMpeg4PanasonicBB/Mpeg4Status.h"

#include "KestraLib/Exception.h"

namespace MyCamera {

namespace {

struct StatusEntry {
  int status;
  const wchar_t* name;
  int initLine;
  int getFrameLine;
};
// Synchronisation failures (kCodecErrSync) have no text of their own here.
const StatusEntry kStatuses[] = {
    {kCodecErrNullPtr, L"UMC_ERR_NULL_PTR", 251, 292},
    {kCodecErrNotEnoughData, L"UMC_ERR_NOT_ENOUGH_DATA", 253, 294},
    {kCodecErrNotInitialized, L"UMC_ERR_NOT_INITIALIZED", 255, 296},
    {kCodecErrInit, L"UMC_ERR_INIT", 257, 298},
};
constexpr int kOtherInitLine = 262;
constexpr int kOtherGetFrameLine = 305;

const StatusEntry* FindStatus(int status) {
  for (const StatusEntry& entry : kStatuses)
    if (entry.status == status) return &entry;
  return nullptr;
}

}  // namespace

std::wstring Mpeg4StatusMessage(Mpeg4Call call, int status) {
  const std::wstring head = call == Mpeg4Call::kInit ? L"Init fail " : L"GetFrame fail ";
  if (const StatusEntry* entry = FindStatus(status)) return head + entry->name;
  return head + L"[" + std::to_wstring(status) + L"].";
}

int Mpeg4StatusLine(Mpeg4Call call, int status) {
  const StatusEntry* entry = FindStatus(status);
  if (call == Mpeg4Call::kInit) return entry ? entry->initLine : kOtherInitLine;
  return entry ? entry->getFrameLine : kOtherGetFrameLine;
}

void ThrowMpeg4Status(Mpeg4Call call, int status) {
  const std::wstring message = Mpeg4StatusMessage(call, status);
  throw KestraLib::CException_UserDataError(kDecoderMpeg4Revision, kDecoderMpeg4Source,
                                            Mpeg4StatusLine(call, status), message.c_str());
}

}  // namespace MyCamera

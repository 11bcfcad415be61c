// A test module: makes and destroys holders with its own copy of the core library, throws from
// inside itself and reports its own module-wide part counts.
#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "KestraLib/SelfFreeing.h"
#include "platform/export.h"

#include <utility>

using namespace KestraLib;

KESTRA_EXPORT_C CBinary* CoreTestModule_MakeFrame(const std::uint8_t* data, std::uint32_t size) {
  // release() gives up the smart pointer's hold, so the caller owns the frame and ends it through
  // CoreTestModule_DestroyFrame.
  return CBinary::FromBlock(CBinaryBlockAlloc::CreateCopy(data, size, CTimeStamp(2010, 1, 2, 3, 4, 5, 6))).release();
}

// The delete is compiled into this module, so a frame from CoreTestModule_MakeFrame ends where it
// was made. Null does nothing.
KESTRA_EXPORT_C void CoreTestModule_DestroyFrame(CBinary* frame) { delete frame; }

KESTRA_EXPORT_C CPicture* CoreTestModule_MakePicture(int width, int height) {
  platform::CImage image;
  image.Create(width, height, 24);
  return CPicture::Create(std::move(image), CTimeStamp()).release();
}

KESTRA_EXPORT_C CBlockHandle* CoreTestModule_MakeBlockHandle(std::uint32_t size) {
  // The empty parentheses zero the new bytes; without them the block would start with
  // indeterminate content.
  return CBlockHandle::Create(CBinaryBlockAlloc::Create(new std::uint8_t[size](), size, CTimeStamp())).release();
}

KESTRA_EXPORT_C CTakerConfigSet* CoreTestModule_MakeConfigSet() {
  return new CTakerConfigSet(CNetworkConfig(L"198.51.100.7", 554, L"u", L"p"), CMotionConfig(L"H264", L"Rtp"),
                             CImageConfig(), CAudioConfig());
}

KESTRA_EXPORT_C void CoreTestModule_PartCounts(std::uint64_t* made, std::uint64_t* released) {
  // One call supplies both numbers, so they come from the same reading. Both pointers are written
  // unconditionally and must not be null.
  const CPartCounts counts = GetPartCounts();
  *made = counts.made;
  *released = counts.released;
}

KESTRA_EXPORT_C void CoreTestModule_ThrowNetworkError() {
  throw CException_NetworkError("$Rev: 7 $", "TestModule", 31, L"peer went away");
}

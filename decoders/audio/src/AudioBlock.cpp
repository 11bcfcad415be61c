/*
 * Wraps a copy of the bytes, stamped now, in a handle the caller owns.
 */
#include "audio/AudioBlock.h"

namespace MyCamera {

std::unique_ptr<KestraLib::CBlockHandle> CopyToBlockNow(const std::uint8_t* data, std::uint32_t size) {
  return KestraLib::CBlockHandle::Create(KestraLib::CBinaryBlockAlloc::CreateCopyNow(data, size));
}

}  // namespace MyCamera

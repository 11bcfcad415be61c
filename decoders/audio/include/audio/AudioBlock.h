// The output blocks of the wavelizers: bytes stamped with the time of the conversion.
#pragma once

#include "KestraLib/BinaryBlock.h"

#include <cstdint>
#include <memory>

namespace MyCamera {

// A copy of the bytes in a new block stamped now.
std::unique_ptr<KestraLib::CBlockHandle> CopyToBlockNow(const std::uint8_t* data, std::uint32_t size);

}  // namespace MyCamera

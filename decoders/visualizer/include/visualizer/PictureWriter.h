// How the motion visualizers' decoder states leave a decoded picture in the caller's image
// slot: a 24-bit bottom-up picture of the decoder's size (an image of another size is
// replaced, one of the same size is overwritten in place), shown upright.
#pragma once

#include "imaging/BgrConverter.h"
#include "platform/image.h"

#include <cstddef>
#include <cstdint>

namespace MyCamera {

using imaging::BgrStride;
using imaging::PrepareImageSlot;

// The write rule for a decoder that left height rows of BgrStride(width) bytes, top row
// first, in buffer: flips the buffer in place (bottom row first), prepares the slot and copies
// the whole buffer into the image from its lowest address. False when no image can be made.
bool WriteDecodedPicture(std::uint8_t* buffer, int width, int height, platform::CImage& slot);

// Converts decoded YUV frames into the slot by the same rule (the tree's one converter).
using imaging::CBgrConverter;

}  // namespace MyCamera

// The G.726 state of the wavelizer and the out-wavelizer: 16-bit linear samples, 4-bit code
// words (32 kbit/s), reset once.
#pragma once

#include "media/g726.h"

#include <memory>

namespace MyCamera {

std::unique_ptr<G726State> NewG726State32k();

}  // namespace MyCamera

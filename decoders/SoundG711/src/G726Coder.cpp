/*
 * Allocates a coder state, chooses its coding and code size, then runs G726InitState on it.
 */
#include "G726Coder.h"

namespace MyCamera {

std::unique_ptr<G726State> NewG726State32k() {
  auto state = std::make_unique<G726State>();
  state->coding = kG726Linear;
  state->codeSize = 4;
  G726InitState(*state);
  return state;
}

}  // namespace MyCamera

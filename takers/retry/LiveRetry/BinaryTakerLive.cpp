/*
 * Builds the retrying taker by handing one static site table to its base class.
 */
#include "BinaryTakerLive.h"

namespace LiveRetry {

const CRetryTakerSites CBinaryTakerLive::kSites{
    {"$Rev: 2328 $", "./BinaryTakerLive.cpp"}, 114, 129, 141, 153, 182, 187, 210, 213, 232, 235, 247, 256};

CBinaryTakerLive::CBinaryTakerLive() : CRetryTaker(kSites) {}

}  // namespace LiveRetry

/*
 * Gives the shared retrying taker this plug-in's own revision, source name and line numbers for
 * its exceptions.
 */
#include "BinaryTakerLive.h"

namespace LiveRetryOneSession {

const LiveRetry::CRetryTakerSites CBinaryTakerLive::kSites{
    {"$Rev: 2329 $", "./BinaryTakerLive.cpp"}, 89, 103, 114, 125, 150, 153, 173, 176, 193, 196, 206, 213};

CBinaryTakerLive::CBinaryTakerLive() : CRetryTaker(kSites) {}

}  // namespace LiveRetryOneSession

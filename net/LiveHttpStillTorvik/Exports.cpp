// LiveHttpStillTorvik.so: the still-image taker of the Torvik line, directly or through the
// camera agent, over plain HTTP on the older socket.
#include "KestraLib/PluginExports.h"
#include "still/BinaryTakerLive.h"

namespace {
const CStillTakerRules kRules{still::Variant::kAgent, "$Rev: 2762 $", 80, 69, 88, "$Rev: 2766 $", false};
}

KESTRA_STILL_TAKER_EXPORTS(kRules)

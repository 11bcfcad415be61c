// LiveHttpStillSx.so: the still-image taker of the Sx cameras (a resolution request before each
// picture, credentials in OtherParam), over plain HTTP on the older socket.
#include "KestraLib/PluginExports.h"
#include "still/BinaryTakerLive.h"

namespace {
const CStillTakerRules kRules{still::Variant::kSx, "$Rev: 858 $", 81, 70, 89, "$Rev: 1347 $", false};
}

KESTRA_STILL_TAKER_EXPORTS(kRules)

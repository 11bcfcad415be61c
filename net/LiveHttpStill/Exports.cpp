// LiveHttpStill.so: the still-image taker over HTTP and HTTPS.
#include "KestraLib/PluginExports.h"
#include "still/BinaryTakerLive.h"

namespace {
const CStillTakerRules kRules{still::Variant::kPlain, "$Rev: 3477 $", 82, 71, 90, "$Rev: 3477 $", true};
}

KESTRA_STILL_TAKER_EXPORTS(kRules)

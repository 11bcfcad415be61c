// LiveHttpStill.so: the still-image taker over HTTP and HTTPS. The exports trace their names.
#include "KestraLib/PluginExports.h"
#include "platform/trace.h"
#include "still/BinaryTakerLive.h"

namespace {
const CStillTakerRules kRules{still::Variant::kPlain, "$Rev: 3477 $", 82, 71, 90, "$Rev: 3477 $", true};
}

KESTRA_EXPORT_C KestraLib::IBinaryTakerLive* CreateBinaryTakerLive() {
  platform::OutputDebugString("CreateBinaryTakerLive\n");
  try {
    return new CBinaryTakerLive(kRules);
  } catch (...) {
    return nullptr;
  }
}

KESTRA_EXPORT_C void DeleteBinaryTakerLive(KestraLib::IBinaryTakerLive* taker) {
  platform::OutputDebugString("DeleteBinaryTakerLive\n");
  delete taker;
}

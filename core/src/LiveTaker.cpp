#include "KestraLib/LiveTaker.h"

namespace KestraLib {

const std::set<IBinaryTakerLive::enFuncCode>& GetAllFuncCodes() {
  // Built once per library on the first call; the initialisation of a local static is
  // serialised, so concurrent first calls see one complete set.
  static const std::set<IBinaryTakerLive::enFuncCode> codes = [] {
    std::set<IBinaryTakerLive::enFuncCode> all;
    for (int code = 1; code <= 8; ++code) all.insert(IBinaryTakerLive::enFuncCode(code));
    return all;
  }();
  return codes;
}

}  // namespace KestraLib

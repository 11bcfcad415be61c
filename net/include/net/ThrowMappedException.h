// Raises an exception made by the camera error mapping as its own class, by value: a
// heap exception of one of the seven mapped classes (logic, camera data, install data, user
// data, network, camera, fatal system error, tested in that order) is rebuilt from its revision
// text, source file, line and message, keeps its error type and code, is deleted, and the copy
// is thrown. A logic error rebuilt this way gets its constructor's location tag a second time.
// Null, or an object of none of these classes, returns without raising (the object is deleted).
#pragma once

#include "KestraLib/Exception.h"

#include <memory>

void ThrowMappedException(KestraLib::CException* owned);
inline void ThrowMappedException(std::unique_ptr<KestraLib::CException> owned) {
  ThrowMappedException(owned.release());
}

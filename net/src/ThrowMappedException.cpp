/*
 * Turns a heap-allocated exception, passed by pointer, into a C++ throw of its concrete class, so
 * that callers can catch by type. The object is freed on every path, and a null pointer or a class
 * outside the list returns without throwing.
 */
#include "net/ThrowMappedException.h"

namespace {

// The first class of the list that the object is, rebuilt and thrown; false when none is.
template <typename First, typename... Rest>
bool ThrowAs(const KestraLib::CException& mapped, std::unique_ptr<KestraLib::CException>& owned) {
  // dynamic_cast also accepts derived classes and the first match wins, so a derived class must
  // stand before its base in the list.
  if (dynamic_cast<const First*>(&mapped) != nullptr) {
    First copy(mapped.GetRevision(), mapped.GetFile(), mapped.GetLine(), mapped.GetWideMessage());
    copy.SetErrorType(mapped.GetErrorType());
    copy.SetErrorCode(mapped.GetErrorCode());
    // mapped refers to this object, so everything needed is copied before it is freed.
    owned.reset();
    throw copy;
  }
  if constexpr (sizeof...(Rest) > 0) return ThrowAs<Rest...>(mapped, owned);
  return false;
}

}  // namespace

void ThrowMappedException(KestraLib::CException* raw) {
  std::unique_ptr<KestraLib::CException> owned(raw);
  if (!owned) return;
  ThrowAs<KestraLib::CException_LogicError, KestraLib::CException_CameraDataError,
          KestraLib::CException_InstallDataError, KestraLib::CException_UserDataError,
          KestraLib::CException_NetworkError, KestraLib::CException_CameraError,
          KestraLib::CException_FatalSystemError>(*owned, owned);
}

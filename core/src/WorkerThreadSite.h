// The throw site of the worker threads, shared by the threads' own failures and by
// CExceptionWindowsApi, which names the worker-thread source whatever its caller.
#pragma once

#include "KestraLib/ThrowSite.h"

namespace KestraLib {

inline constexpr CThrowSite kWorkerThreadSite{"$Rev: 1966 $", "./KestraLib_WorkerThread.cpp"};

}  // namespace KestraLib

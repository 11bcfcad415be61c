// The in-process component model: basic types and results, GUIDs, IUnknown and IDispatch,
// BSTR, VARIANT and SAFEARRAY, global memory and streams over it, object creation through
// the class registry file, and the helpers of server modules.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/hglobal.h"
#include "platform/com/runtime.h"
#include "platform/com/server.h"
#include "platform/com/stream.h"
#include "platform/com/types.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

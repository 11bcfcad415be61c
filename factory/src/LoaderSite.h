// The throw site of the plug-in loader and of its wrappers, which report as one source.
#pragma once

#include "KestraLib/ThrowSite.h"

#include <string>

namespace KestraLib {

inline constexpr CThrowSite kLoaderSite{"$Rev: 227 $", "./DynamicLoader.cpp"};

[[noreturn]] inline void ThrowLoaderInstallError(int line, const std::wstring& message) {
  kLoaderSite.Throw<CException_InstallDataError>(line, message);
}

}  // namespace KestraLib

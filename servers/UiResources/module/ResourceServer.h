// The process-wide pack of the UiResources module, created when the module is loaded and
// destroyed when it is unloaded.
#pragma once

#include <filesystem>

#include "UiResources/ResourceMaster.h"

namespace UiResources {

// The pack of the process, or null when it could not be created.
const ResourceMaster* GetResourceMaster();
// The folder of this module's file, without a trailing separator.
std::filesystem::path ModuleFolder();
// Debugger output of the module (standard error when KESTRA_TRACE is set).
void TraceDebug(const char* text);

}  // namespace UiResources

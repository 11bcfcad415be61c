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

}  // namespace UiResources

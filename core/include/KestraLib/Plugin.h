// Types shared by every plug-in interface.
#pragma once

#include <map>
#include <string>

namespace KestraLib {

// A plug-in's parameters from the camera-model file: wide key to wide value, ordered by key.
using ParameterMap = std::map<std::wstring, std::wstring>;

}  // namespace KestraLib

// A probe through which a test plug-in module reports what happened to its objects. The test
// passes the probe's address to the object as the parameter "Probe" (see ProbeParameter); the
// object counts into it. Only the test modules of this tree read it.
#pragma once

#include "KestraLib/Plugin.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace KestraTest {

struct CProbe {
  std::atomic<int> initialized{0};  // Initialize / SetParameters calls that got this probe
  std::atomic<int> deleted{0};      // objects destroyed that had this probe
  std::atomic<int> calls{0};        // conversions, commands, checks or sent blocks
  std::atomic<int> units{0};        // bytes converted or sent
  std::atomic<int> lastCommand{-1}; // controller: the last command (ECommand) and its arguments
  std::atomic<int> lastArgs[4] = {-1, -1, -1, -1};
};

// The controller commands as the test controller records them.
enum ECommand { Pan = 1, Tilt, Zoom, GoPreset, GoHome, PtzPanTilt, PtzZoom, PtzMoveToCenter };

inline std::wstring ProbeParameter(const CProbe& probe) {
  return std::to_wstring(reinterpret_cast<std::uintptr_t>(&probe));
}

// The probe named by the parameters, or null.
inline CProbe* ProbeFrom(const KestraLib::ParameterMap& parameters) {
  const auto it = parameters.find(L"Probe");
  if (it == parameters.end()) return nullptr;
  return reinterpret_cast<CProbe*>(static_cast<std::uintptr_t>(std::stoull(it->second)));
}

}  // namespace KestraTest

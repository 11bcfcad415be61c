// What a configuration checker keeps from its initialisation: copies of the camera's
// configurations and the host's "debug" and "info" log writers (null where not given).
#pragma once

#include "KestraLib/ConfigChecker.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/LogWriter.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"

#include <memory>
#include <string>

namespace checker {

struct CCheckerConfigs {
  KestraLib::CKeyValueList camera;
  KestraLib::CNetworkConfig network;
  KestraLib::CMotionConfig motion;
  KestraLib::CAudioConfig audio;
  KestraLib::CKeyValueList controller;
  KestraLib::CAudioOutConfig audioOut;
  KestraLib::ILogWriter* debugLog;
  KestraLib::ILogWriter* infoLog;

  static std::unique_ptr<CCheckerConfigs> Make(const KestraLib::CKeyValueList& camera,
                                               const KestraLib::CNetworkConfig& network,
                                               const KestraLib::CMotionConfig& motion,
                                               const KestraLib::CAudioConfig& audio,
                                               const KestraLib::CKeyValueList& controller,
                                               const KestraLib::CAudioOutConfig& audioOut,
                                               const KestraLib::ICameraConfigChecker::LogSettings& log) {
    const auto writer = [&](const wchar_t* key) -> KestraLib::ILogWriter* {
      const auto it = log.find(key);
      return it == log.end() ? nullptr : it->second;
    };
    return std::unique_ptr<CCheckerConfigs>(
        new CCheckerConfigs{camera, network, motion, audio, controller, audioOut, writer(L"debug"), writer(L"info")});
  }
};

// A line to the "debug" or "info" log of configs; nothing without configs or that writer.
inline void WriteDebug(const CCheckerConfigs* configs, const std::wstring& line) {
  if (configs && configs->debugLog) configs->debugLog->Write(line);
}
inline void WriteInfo(const CCheckerConfigs* configs, const std::wstring& line) {
  if (configs && configs->infoLog) configs->infoLog->Write(line);
}

}  // namespace checker

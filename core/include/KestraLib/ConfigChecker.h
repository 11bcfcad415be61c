// The configuration-checker plug-in: reads a camera's settings and judges them against the
// camera model's. It runs on the caller's thread.
#pragma once

#include "KestraLib/ConfigCheckResult.h"
#include "KestraLib/LogWriter.h"
#include "KestraLib/Plugin.h"
#include "platform/export.h"

#include <map>
#include <string>

namespace KestraLib {

class CKeyValueList;
class CNetworkConfig;
class CMotionConfig;
class CImageConfig;
class CAudioConfig;
class CAudioOutConfig;
class CEventMotionConfig;

// Exports CreateCameraConfigChecker / DeleteCameraConfigChecker.
class KESTRA_VISIBLE ICameraConfigChecker {
 public:
  // Log settings: the log writers of the host under the keys "debug" and "info" (absent or
  // null: that log is not written).
  using LogSettings = std::map<std::wstring, ILogWriter*>;

  virtual ~ICameraConfigChecker() = default;
  // The camera's eight configurations, the network configuration second. Stores copies; a
  // second call throws CException_LogicError.
  virtual void Initialize(const ParameterMap& parameters, const CKeyValueList& camera,
                          const CNetworkConfig& network, const CMotionConfig& motion,
                          const CImageConfig& image, const CAudioConfig& audio,
                          const CKeyValueList& controller, const CAudioOutConfig& audioOut,
                          const CEventMotionConfig& event, const LogSettings& log) = 0;
  // Runs the check against the camera and stores a new result into the holder (its earlier
  // result released first).
  virtual void Check(CConfigCheckResult& holder) = 0;

 protected:
  ICameraConfigChecker() = default;
  ICameraConfigChecker(const ICameraConfigChecker&) = delete;
  ICameraConfigChecker& operator=(const ICameraConfigChecker&) = delete;
};

}  // namespace KestraLib

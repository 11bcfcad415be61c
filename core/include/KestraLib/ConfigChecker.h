// The configuration-checker plug-in: reads a camera's settings and checks them against the
// camera's configuration. It runs on the caller's thread.
#pragma once

#include "KestraLib/Plugin.h"
#include "platform/export.h"

#include <map>
#include <memory>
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
  // What one check found; made by the checker, owned by the caller.
  class KESTRA_VISIBLE ICheckResult {
   public:
    virtual ~ICheckResult() = default;
    // True when the camera's settings agree with its configuration.
    virtual bool IsPassed() const = 0;
    // The findings, item name to text (for instance setting name to the camera's value).
    virtual std::map<std::wstring, std::wstring> GetItems() const = 0;

   protected:
    ICheckResult() = default;
    ICheckResult(const ICheckResult&) = delete;
    ICheckResult& operator=(const ICheckResult&) = delete;
  };

  // Log settings: the keys "debug" and "info".
  using LogSettings = std::map<std::wstring, std::wstring>;

  virtual ~ICameraConfigChecker() = default;
  // The camera's eight configurations, the network configuration second. Stores copies; a
  // second call throws CException_LogicError.
  virtual void Initialize(const ParameterMap& parameters, const CKeyValueList& camera,
                          const CNetworkConfig& network, const CMotionConfig& motion,
                          const CImageConfig& image, const CAudioConfig& audio,
                          const CKeyValueList& controller, const CAudioOutConfig& audioOut,
                          const CEventMotionConfig& event, const LogSettings& log) = 0;
  // Runs the check against the camera and puts a new result into result.
  virtual void Check(std::unique_ptr<ICheckResult>& result) = 0;

 protected:
  ICameraConfigChecker() = default;
  ICameraConfigChecker(const ICameraConfigChecker&) = delete;
  ICameraConfigChecker& operator=(const ICameraConfigChecker&) = delete;
};

}  // namespace KestraLib

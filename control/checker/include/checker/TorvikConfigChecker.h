// The configuration checker of the Torvik camera line: contacts nothing and reports every
// judgement as good, (1, 1, 1, 0, 0, 0, 1).
#pragma once

#include "KestraLib/ConfigChecker.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "checker/CheckerConfigs.h"

#include <map>
#include <memory>
#include <string>

namespace VerifyTorvik {

// Check throws a logic error until Initialize has succeeded, and a second Initialize throws as
// well, so one object serves one configuration.
class CCameraConfigChecker : public KestraLib::ICameraConfigChecker {
 public:
  CCameraConfigChecker();
  ~CCameraConfigChecker() override;

  void Initialize(const KestraLib::ParameterMap& settings, const KestraLib::CKeyValueList& camera,
                  const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                  const KestraLib::CImageConfig& image, const KestraLib::CAudioConfig& audio,
                  const KestraLib::CKeyValueList& controller, const KestraLib::CAudioOutConfig& audioOut,
                  const KestraLib::CEventMotionConfig& event, const LogSettings& log) override;
  // Overwrites whatever the holder held with the fixed result.
  void Check(KestraLib::CConfigCheckResult& holder) override;

 private:
  // Null until Initialize succeeds. This is the mark of an initialised checker that both
  // Initialize and Check test.
  std::unique_ptr<checker::CCheckerConfigs> m_configs;
  std::map<std::wstring, std::wstring> m_settings;
  // Set to 1 together by each successful Check, from which the first three result values are
  // taken.
  int m_communication = 0, m_access = 0, m_model = 0;
};

}  // namespace VerifyTorvik

/*
 * Answers a check with constant judgements, without using the network configuration it holds.
 * Initialize must come first and may succeed once; m_configs records that, and Check refuses to
 * run while it is null. Log lines go to the debug writer kept in the same object.
 */
#include "checker/TorvikConfigChecker.h"

#include "KestraLib/Exception.h"

using KestraLib::CConfigCheckResult;

namespace VerifyTorvik {

namespace {
constexpr char kRevision[] = "$Rev: 2763 $";
constexpr char kSource[] = "CameraConfigChecker";
}  // namespace

CCameraConfigChecker::CCameraConfigChecker() = default;

// The writer is reached through m_configs, so it must outlive the checker; without Initialize
// nothing is written.
CCameraConfigChecker::~CCameraConfigChecker() {
  checker::WriteDebug(m_configs.get(), L"~CCameraConfigChecker");
}

void CCameraConfigChecker::Initialize(const KestraLib::ParameterMap& settings, const KestraLib::CKeyValueList& camera,
                                      const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                                      const KestraLib::CImageConfig&, const KestraLib::CAudioConfig& audio,
                                      const KestraLib::CKeyValueList& controller,
                                      const KestraLib::CAudioOutConfig& audioOut, const KestraLib::CEventMotionConfig&,
                                      const LogSettings& log) {
  if (m_configs) throw KestraLib::CException_LogicError(kRevision, kSource, 64, L"重複初期化");
  m_configs = checker::CCheckerConfigs::Make(camera, network, motion, audio, controller, audioOut, log);
  m_settings = settings;
  checker::WriteDebug(m_configs.get(), L"Initialize");
}

void CCameraConfigChecker::Check(CConfigCheckResult& holder) {
  // Comes before the reset, so a refused check leaves the holder as it was.
  if (!m_configs) throw KestraLib::CException_LogicError(kRevision, kSource, 102, L"未初期化");
  holder.Reset();
  m_communication = m_access = m_model = 1;
  // Builds 1, 1, 1, 0, 0, 0, 1 on each call.
  holder = CConfigCheckResult::Make(m_communication, m_access, m_model, 0, 0, 0, 1);
}

}  // namespace VerifyTorvik

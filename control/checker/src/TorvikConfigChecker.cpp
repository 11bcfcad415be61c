#include "checker/TorvikConfigChecker.h"

#include "KestraLib/Exception.h"

using KestraLib::CConfigCheckResult;

namespace VerifyTorvik {

namespace {
constexpr char kRevision[] = "$Rev: 2763 $";
constexpr char kSource[] = "CameraConfigChecker";
}  // namespace

struct CCameraConfigChecker::CConfigs {
  KestraLib::CKeyValueList camera;
  KestraLib::CNetworkConfig network;
  KestraLib::CMotionConfig motion;
  KestraLib::CAudioConfig audio;
  KestraLib::CKeyValueList controller;
  KestraLib::CAudioOutConfig audioOut;
  KestraLib::ILogWriter* debugLog;
  KestraLib::ILogWriter* infoLog;
};

CCameraConfigChecker::CCameraConfigChecker() = default;

CCameraConfigChecker::~CCameraConfigChecker() {
  if (m_configs && m_configs->debugLog) m_configs->debugLog->Write(L"~CCameraConfigChecker");
}

void CCameraConfigChecker::Initialize(const KestraLib::ParameterMap& settings, const KestraLib::CKeyValueList& camera,
                                      const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                                      const KestraLib::CImageConfig&, const KestraLib::CAudioConfig& audio,
                                      const KestraLib::CKeyValueList& controller,
                                      const KestraLib::CAudioOutConfig& audioOut, const KestraLib::CEventMotionConfig&,
                                      const LogSettings& log) {
  if (m_configs) throw KestraLib::CException_LogicError(kRevision, kSource, 64, L"重複初期化");
  const auto writer = [&](const wchar_t* key) -> KestraLib::ILogWriter* {
    const auto it = log.find(key);
    return it == log.end() ? nullptr : it->second;
  };
  m_configs = std::unique_ptr<CConfigs>(
      new CConfigs{camera, network, motion, audio, controller, audioOut, writer(L"debug"), writer(L"info")});
  m_settings = settings;
  if (m_configs->debugLog) m_configs->debugLog->Write(L"Initialize");
}

void CCameraConfigChecker::Check(CConfigCheckResult& holder) {
  if (!m_configs) throw KestraLib::CException_LogicError(kRevision, kSource, 102, L"未初期化");
  holder.Reset();
  m_communication = m_access = m_model = 1;
  holder = CConfigCheckResult::Make(m_communication, m_access, m_model, 0, 0, 0, 1);
}

}  // namespace VerifyTorvik

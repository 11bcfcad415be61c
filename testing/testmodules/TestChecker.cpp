// A configuration checker: Initialize once (a second call is a logic error); Check stores the
// result (1 or 2: the network configuration names a server, 1 or 2: the motion configuration
// is set, 1, then 0s) and writes the server and the motion format it saw to the "info" log.
// Parameter: "Probe".
#include "KestraLib/ConfigChecker.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/PluginExports.h"
#include "TestModule.h"

namespace {

using namespace KestraLib;
using KestraTestModule::kRevision;

class CTestChecker final : public ICameraConfigChecker {
 public:
  ~CTestChecker() override {
    if (m_probe) ++m_probe->deleted;
  }
  void Initialize(const ParameterMap& parameters, const CKeyValueList&, const CNetworkConfig& network,
                  const CMotionConfig& motion, const CImageConfig&, const CAudioConfig&,
                  const CKeyValueList&, const CAudioOutConfig&, const CEventMotionConfig&,
                  const LogSettings& log) override {
    if (m_initialized) {
      throw CException_LogicError(kRevision, "TestChecker", __LINE__, L"Initialize twice.");
    }
    m_probe = KestraTest::ProbeFrom(parameters);
    if (m_probe) ++m_probe->initialized;
    m_network = network;
    m_motion = motion;
    m_log = log;
    m_initialized = true;
  }

  void Check(CConfigCheckResult& holder) override {
    if (m_probe) ++m_probe->calls;
    const std::wstring server = m_network.GetKeyValueList().GetStringOr(L"Server", L"");
    const auto info = m_log.find(L"info");
    if (info != m_log.end() && info->second != nullptr) {
      info->second->Write(L"Server:[" + server + L"]");
      if (m_motion.IsValid()) info->second->Write(L"Motion.Format:[" + m_motion.GetFormat() + L"]");
    }
    holder = CConfigCheckResult::Make(server.empty() ? 2 : 1, m_motion.IsValid() ? 1 : 2, 1);
  }

 private:
  KestraTest::CProbe* m_probe = nullptr;
  bool m_initialized = false;
  CNetworkConfig m_network;
  CMotionConfig m_motion;
  LogSettings m_log;
};

}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(CameraConfigChecker, CTestChecker)

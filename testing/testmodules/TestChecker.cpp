// A configuration checker: Initialize once (a second call is a logic error); Check passes when
// the network configuration names a server and the motion configuration is set, and lists the
// server and the motion format it saw. Parameter: "Probe".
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

class CTestResult final : public ICameraConfigChecker::ICheckResult {
 public:
  CTestResult(bool passed, std::map<std::wstring, std::wstring> items)
      : m_passed(passed), m_items(std::move(items)) {}
  bool IsPassed() const override { return m_passed; }
  std::map<std::wstring, std::wstring> GetItems() const override { return m_items; }

 private:
  bool m_passed;
  std::map<std::wstring, std::wstring> m_items;
};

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

  void Check(std::unique_ptr<ICheckResult>& result) override {
    if (m_probe) ++m_probe->calls;
    std::map<std::wstring, std::wstring> items;
    bool passed = m_motion.IsValid();
    const std::wstring server = m_network.GetKeyValueList().GetStringOr(L"Server", L"");
    passed = passed && !server.empty();
    items[L"Server"] = server;
    if (m_motion.IsValid()) items[L"Motion.Format"] = m_motion.GetFormat();
    result = std::make_unique<CTestResult>(passed, std::move(items));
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

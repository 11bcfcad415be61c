// A camera controller that records each command and its arguments into the probe. Directions
// other than 0 and 1 are refused with CException_UserDataError. Parameter: "Probe".
#include "KestraLib/CameraController.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/PluginExports.h"
#include "TestModule.h"

#include <initializer_list>

namespace {

using namespace KestraLib;
using KestraTestModule::kRevision;

class CTestController final : public ICameraController {
 public:
  ~CTestController() override {
    // Deletion is counted only once Initialize has found a probe; without one the controller still
    // takes commands but records nothing.
    if (m_probe) ++m_probe->deleted;
  }
  bool Initialize(const ParameterMap& parameters, const CNetworkConfig& network,
                  const void*) override {
    m_probe = KestraTest::ProbeFrom(parameters);
    if (m_probe) ++m_probe->initialized;
    m_network = network;
    return true;
  }
  void Pan(int direction) override { Direction(KestraTest::Pan, direction); }
  void Tilt(int direction) override { Direction(KestraTest::Tilt, direction); }
  void Zoom(int direction) override { Direction(KestraTest::Zoom, direction); }
  void GoPreset(int preset) override { Record(KestraTest::GoPreset, {preset}); }
  void GoHome() override { Record(KestraTest::GoHome, {}); }
  void PtzPanTilt(int pan, int tilt) override { Record(KestraTest::PtzPanTilt, {pan, tilt}); }
  void PtzZoom(int zoom) override { Record(KestraTest::PtzZoom, {zoom}); }
  void PtzMoveToCenter(int width, int height, int x, int y) override {
    Record(KestraTest::PtzMoveToCenter, {width, height, x, y});
  }

 private:
  // The check comes before Record, so a refused direction leaves the probe's last command,
  // arguments and call count as they were.
  void Direction(KestraTest::ECommand command, int direction) {
    if (direction != 0 && direction != 1) {
      throw CException_UserDataError(kRevision, "TestController", __LINE__, L"Bad direction.");
    }
    Record(command, {direction});
  }

  // Takes at most four arguments, the number of slots it fills in the probe.
  void Record(KestraTest::ECommand command, std::initializer_list<int> args) {
    if (!m_probe) return;
    int i = 0;
    for (int a : args) m_probe->lastArgs[i++] = a;
    // Unused slots become -1 so that nothing lingers from an earlier, longer command: GoPreset(7)
    // after PtzMoveToCenter leaves 7, -1, -1, -1, and GoHome leaves four times -1.
    for (; i < 4; ++i) m_probe->lastArgs[i] = -1;
    m_probe->lastCommand = command;
    ++m_probe->calls;
  }

  // Not owned: the destructor only counts into it, so the probe must outlive the controller.
  KestraTest::CProbe* m_probe = nullptr;
  CNetworkConfig m_network;
};

}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(CameraController, CTestController)

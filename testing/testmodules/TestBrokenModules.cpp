// Two deliberately broken visualizer libraries for the loader's failure paths:
// TestNoDelete exports CreateMotionVisualizer without its Delete export (TEST_NO_DELETE);
// TestNullCreate exports the pair, but its Create answers null, as a Create that cannot
// allocate does.
#include "KestraLib/Decoder.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/PluginExports.h"

namespace {

using namespace KestraLib;

class CInertVisualizer final : public IMotionVisualizer {
 public:
  void Initialize(const ParameterMap&, const CMotionConfig&) override {}
  const CMotionConfig* GetMotionConfig() const override { return nullptr; }
  void SetMotionConfig(const CMotionConfig&) override {}
  void Reset() override {}
  std::unique_ptr<CPicture> Visualize(std::unique_ptr<CBinary>) override { return nullptr; }
  void ReleaseImage(void*& image) override { image = nullptr; }
  std::unique_ptr<CBinary> ToJpeg(std::unique_ptr<CBinary>) override { return nullptr; }
  bool IsKeyFrame(const CBinary&) override { return false; }
};

}  // namespace

#ifdef TEST_NO_DELETE
KESTRA_EXPORT_C KestraLib::IMotionVisualizer* CreateMotionVisualizer() {
  return KestraLib::NewPluginObject<CInertVisualizer>();
}
#else
KESTRA_EXPORT_C KestraLib::IMotionVisualizer* CreateMotionVisualizer() { return nullptr; }
KESTRA_EXPORT_C void DeleteMotionVisualizer(KestraLib::IMotionVisualizer* object) { delete object; }
#endif

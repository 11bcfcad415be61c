// A still-image visualizer: an image of n bytes becomes a picture n pixels wide and one high,
// stamped with the time of the image's block. Parameter: "Probe".
#include "KestraLib/Decoder.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/PluginExports.h"
#include "TestModule.h"

#include <algorithm>
#include <optional>

namespace {

using namespace KestraLib;
using KestraTestModule::kRevision;

class CTestImageVisualizer final : public IImageVisualizer {
 public:
  ~CTestImageVisualizer() override {
    if (m_probe) ++m_probe->deleted;
  }

  void Initialize(const ParameterMap& parameters, const CImageConfig& config) override {
    m_probe = KestraTest::ProbeFrom(parameters);
    if (m_probe) ++m_probe->initialized;
    // Shares the validity check with later changes; a bad configuration throws here after the
    // probe has already counted the initialization.
    SetImageConfig(config);
  }

  // Null until a valid configuration is set. The pointer refers to this object's own copy and must
  // not outlive it.
  const CImageConfig* GetImageConfig() const override { return m_config ? &*m_config : nullptr; }

  // Checks before storing, so a rejected configuration leaves the previous one in force.
  void SetImageConfig(const CImageConfig& config) override {
    if (!config.IsValid()) {
      throw CException_CameraDataError(kRevision, "TestImageVisualizer", __LINE__, L"Bad ImageConfig.");
    }
    m_config = config;
  }

  std::unique_ptr<CPicture> Visualize(std::unique_ptr<CBlockHandle> image) override {
    // Missing or empty images return before the probe is touched and are not counted as calls.
    if (!image || !image->GetBlock() || image->GetBlock()->GetSize() == 0) return nullptr;
    const IBinaryBlock& block = *image->GetBlock();
    if (m_probe) {
      ++m_probe->calls;
      m_probe->units += int(block.GetSize());
    }
    // Only the picture is capped, not the count: 5000 bytes add 5000 units but give 4096 pixels.
    const int width = int(std::min<std::uint32_t>(block.GetSize(), 4096));
    platform::CImage picture;
    picture.Create(width, 1, 24);
    for (int x = 0; x < width; ++x) {
      // The same byte in all three channels makes a gray pixel.
      const std::uint8_t v = block.GetData()[x];
      picture.SetPixel(x, 0, platform::RGB(v, v, v));
    }
    return CPicture::Create(std::move(picture), block.GetTimeStamp());
  }

 private:
  KestraTest::CProbe* m_probe = nullptr;
  std::optional<CImageConfig> m_config;
};

}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(ImageVisualizer, CTestImageVisualizer)

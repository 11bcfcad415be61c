// A motion visualizer that "decodes" a frame of n bytes into a picture n pixels wide and one
// high, each pixel grey at the byte's value. Built twice: plain (TestMotionVisualizer) and with
// the extension (TestMotionVisualizerEx, TEST_VISUALIZER_EX). A first byte of 1 marks a key
// frame. Parameters: "Probe", "ThrowOnInitialize" (1: Initialize fails after counting).
#include "KestraLib/Decoder.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/PluginExports.h"
#include "TestModule.h"

#include <algorithm>
#include <optional>

namespace {

using namespace KestraLib;
using KestraTestModule::kRevision;

#ifdef TEST_VISUALIZER_EX
using Base = IMotionVisualizerEx;
#else
using Base = IMotionVisualizer;
#endif

// The probe is a raw pointer that this class never deletes, and the destructor still writes to it,
// so the probe has to outlive the visualizer. Every use is guarded, because without a probe the
// class works the same and just counts nothing.
class CTestVisualizer final : public Base {
 public:
  ~CTestVisualizer() override {
    if (m_probe) ++m_probe->deleted;
  }

  void Initialize(const ParameterMap& parameters, const CMotionConfig& config) override {
    m_probe = KestraTest::ProbeFrom(parameters);
    // Counted before either check below can throw, so a refused Initialize still shows up in the
    // probe.
    if (m_probe) ++m_probe->initialized;
    if (KestraTestModule::FlagParameter(parameters, L"ThrowOnInitialize")) {
      throw CException_CameraDataError(kRevision, "TestVisualizer", __LINE__, L"Initialize refused.");
    }
    SetMotionConfig(config);
  }

  const CMotionConfig* GetMotionConfig() const override { return m_config ? &*m_config : nullptr; }

  void SetMotionConfig(const CMotionConfig& config) override {
    if (!config.IsValid()) {
      throw CException_CameraDataError(kRevision, "TestVisualizer", __LINE__, L"Bad MotionConfig.");
    }
    // Stored only after the validity check, so a rejected configuration leaves the previous one in
    // place.
    m_config = config;
  }

  void Reset() override {}

  std::unique_ptr<CPicture> Visualize(std::unique_ptr<CBinary> frame) override {
    // Null and empty frames return before Count, so the probe sees neither a call nor units for
    // them.
    if (!frame || frame->GetSize() == 0) return nullptr;
    Count(*frame);
    return CPicture::Create(Decode(*frame), frame->GetTimeStamp());
  }

  void ReleaseImage(void*& image) override { image = nullptr; }

  std::unique_ptr<CBinary> ToJpeg(std::unique_ptr<CBinary> frame) override {
    if (!frame) return nullptr;
    Count(*frame);
    // The payload is only wrapped in JPEG start and end markers, not compressed: bytes 01 02
    // become FF D8 01 02 FF D9. An empty frame is accepted here and gives the four marker bytes
    // alone.
    std::vector<std::uint8_t> bytes{0xFF, 0xD8};
    bytes.insert(bytes.end(), frame->GetData(), frame->GetData() + frame->GetSize());
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return CBinary::FromBlock(KestraTestModule::BlockOf(bytes, frame->GetTimeStamp()));
  }

  bool IsKeyFrame(const CBinary& frame) override {
    return frame.GetSize() > 0 && frame.GetData()[0] == 1;
  }

#ifdef TEST_VISUALIZER_EX
  bool VisualizeInto(std::unique_ptr<CPicture>& picture, std::unique_ptr<CBinary> frame) override {
    if (!frame || frame->GetSize() < 1) return false;
    Count(*frame);
    if (picture) {
      // A picture passed in is kept and only its image and time stamp are replaced, so the
      // caller's object stays the same one.
      picture->GetImage() = Decode(*frame);
      picture->SetTimeStamp(frame->GetTimeStamp());
    } else {
      picture = CPicture::Create(Decode(*frame), frame->GetTimeStamp());
    }
    return true;
  }
#endif

 private:
  void Count(const CBinary& frame) {
    if (!m_probe) return;
    ++m_probe->calls;
    m_probe->units += int(frame.GetSize());
  }

  static platform::CImage Decode(const CBinary& frame) {
    // The width is capped at 4096 pixels while Count adds the full size: a frame of 5000 bytes
    // gives a picture 4096 wide but 5000 units.
    const int width = int(std::min<std::uint32_t>(frame.GetSize(), 4096));
    platform::CImage image;
    image.Create(width, 1, 24);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t v = frame.GetData()[x];
      image.SetPixel(x, 0, platform::RGB(v, v, v));
    }
    return image;
  }

  KestraTest::CProbe* m_probe = nullptr;
  std::optional<CMotionConfig> m_config;
};

}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(MotionVisualizer, CTestVisualizer)

// Audio wavelizers of 8-bit offset samples: the decoder (TestAudioWavelizer) turns each byte
// into a 16-bit little-endian PCM sample, the encoder (TestAudioOutWavelizer,
// TEST_OUT_WAVELIZER) turns PCM back into bytes. Both produce or expect 8000 Hz mono PCM.
// Parameters: "Probe"; "NoPcm" (1: the decoder gives no PCM for any block).
#include "KestraLib/Decoder.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/PluginExports.h"
#include "TestModule.h"

#include <optional>

namespace {

using namespace KestraLib;

void FillPcmFormat(WAVEFORMATEX* format) {
  format->wFormatTag = platform::WAVE_FORMAT_PCM;
  format->nChannels = 1;
  format->nSamplesPerSec = 8000;
  format->nAvgBytesPerSec = 16000;
  format->nBlockAlign = 2;
  format->wBitsPerSample = 16;
  format->cbSize = 0;
}

#ifndef TEST_OUT_WAVELIZER

class CTestWavelizer final : public IAudioWavelizer {
 public:
  ~CTestWavelizer() override {
    if (m_probe) ++m_probe->deleted;
  }
  void Initialize(const ParameterMap& parameters, const CAudioConfig& config) override {
    m_probe = KestraTest::ProbeFrom(parameters);
    if (m_probe) ++m_probe->initialized;
    const auto noPcm = parameters.find(L"NoPcm");
    m_noPcm = noPcm != parameters.end() && noPcm->second == L"1";
    SetAudioConfig(config);
  }
  const CAudioConfig* GetAudioConfig() const override { return m_config ? &*m_config : nullptr; }
  void SetAudioConfig(const CAudioConfig& config) override { m_config = config; }
  void GetWaveFormat(WAVEFORMATEX* format) override { FillPcmFormat(format); }

  std::unique_ptr<CBlockHandle> Convert(std::unique_ptr<CBinary> audio) override {
    if (!audio) return nullptr;
    if (m_noPcm) {
      if (m_probe) ++m_probe->calls;
      return nullptr;
    }
    std::vector<std::uint8_t> pcm;
    pcm.reserve(audio->GetSize() * 2);
    for (std::uint32_t i = 0; i < audio->GetSize(); ++i) {
      const auto sample = std::int16_t((int(audio->GetData()[i]) - 128) * 256);
      pcm.push_back(std::uint8_t(sample & 0xFF));
      pcm.push_back(std::uint8_t((sample >> 8) & 0xFF));
    }
    if (m_probe) {
      ++m_probe->calls;
      m_probe->units += int(audio->GetSize());
    }
    return CBlockHandle::Create(KestraTestModule::BlockOf(pcm, audio->GetTimeStamp()));
  }

 private:
  KestraTest::CProbe* m_probe = nullptr;
  bool m_noPcm = false;
  std::optional<CAudioConfig> m_config;
};

}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(AudioWavelizer, CTestWavelizer)

#else

class CTestOutWavelizer final : public IAudioOutWavelizer {
 public:
  ~CTestOutWavelizer() override {
    if (m_probe) ++m_probe->deleted;
  }
  void Initialize(const ParameterMap& parameters, const CAudioOutConfig& config) override {
    m_probe = KestraTest::ProbeFrom(parameters);
    if (m_probe) ++m_probe->initialized;
    SetAudioConfig(config);
  }
  const CAudioOutConfig* GetAudioConfig() const override { return m_config ? &*m_config : nullptr; }
  void SetAudioConfig(const CAudioOutConfig& config) override { m_config = config; }
  void GetWaveFormat(WAVEFORMATEX* format) override { FillPcmFormat(format); }

  std::unique_ptr<CBlockHandle> Convert(std::unique_ptr<CBlockHandle> pcm) override {
    if (!pcm || !pcm->GetBlock()) return nullptr;
    const IBinaryBlock& block = *pcm->GetBlock();
    std::vector<std::uint8_t> coded;
    for (std::uint32_t i = 0; i + 1 < block.GetSize(); i += 2) {
      const auto sample = std::int16_t(block.GetData()[i] | (block.GetData()[i + 1] << 8));
      coded.push_back(std::uint8_t((sample / 256) + 128));
    }
    if (m_probe) {
      ++m_probe->calls;
      m_probe->units += int(block.GetSize());
    }
    return CBlockHandle::Create(KestraTestModule::BlockOf(coded, block.GetTimeStamp()));
  }

 private:
  KestraTest::CProbe* m_probe = nullptr;
  std::optional<CAudioOutConfig> m_config;
};

}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(AudioOutWavelizer, CTestOutWavelizer)

#endif

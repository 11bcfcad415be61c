// The older, decode-only G.711 wavelizer: the bytes pass through unchanged and are reported
// as two-channel mu-law.
#pragma once

#include "KestraLib/Decoder.h"
#include "KestraLib/MediaConfig.h"

#include <memory>
#include <string>

namespace MyCamera {

class CAudioWavelizer : public KestraLib::IAudioWavelizer {
 public:
  CAudioWavelizer() = default;
  ~CAudioWavelizer() override;

  // Stores the configuration, its "Format" as the stream format and "format" (default
  // "audio/basic") as the format name; neither changes what this class does.
  void Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CAudioConfig& config) override;
  const KestraLib::CAudioConfig* GetAudioConfig() const override { return m_config.get(); }
  void SetAudioConfig(const KestraLib::CAudioConfig& config) override;
  // Always mu-law, two channels, 8000 Hz, 8 bits, 16000 bytes per second, block align 2.
  void GetWaveFormat(KestraLib::WAVEFORMATEX* format) override;
  // A copy of the bytes stamped now, whatever the stream format.
  std::unique_ptr<KestraLib::CBlockHandle> Convert(std::unique_ptr<KestraLib::CBinary> audio) override;

 private:
  std::unique_ptr<KestraLib::CAudioConfig> m_config;
  std::wstring m_formatName;
  std::wstring m_streamFormat;
};

}  // namespace MyCamera

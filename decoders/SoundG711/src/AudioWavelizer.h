// The G.711/G.726 wavelizer: G.711 bytes pass through unchanged (the wave format tells the
// player they are mu-law); G.726 at 32 kbit/s is decoded to 16-bit PCM.
#pragma once

#include "KestraLib/Decoder.h"
#include "KestraLib/MediaConfig.h"
#include "media/g726.h"

#include <memory>
#include <string>

namespace MyCamera {

class CAudioWavelizer : public KestraLib::IAudioWavelizer {
 public:
  CAudioWavelizer() = default;
  ~CAudioWavelizer() override;

  // Stores the configuration and its "Format" as the stream format, the format name from
  // "format" (empty when absent) and, when "WaveFormatTag" is given, a wave format from the
  // Wave keys.
  void Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CAudioConfig& config) override;
  const KestraLib::CAudioConfig* GetAudioConfig() const override { return m_config.get(); }
  // Replaces the stored configuration only: the conversion stays as Initialize chose it.
  void SetAudioConfig(const KestraLib::CAudioConfig& config) override;
  // The format name's wave format, else the configured one, else mu-law.
  void GetWaveFormat(KestraLib::WAVEFORMATEX* format) override;
  // The stream format "G726": each byte decodes to two 16-bit samples, the codec state
  // carrying over from block to block. Anything else: a copy of the bytes. Stamped now.
  std::unique_ptr<KestraLib::CBlockHandle> Convert(std::unique_ptr<KestraLib::CBinary> audio) override;

 private:
  std::unique_ptr<KestraLib::CAudioConfig> m_config;
  std::wstring m_formatName;
  std::wstring m_streamFormat;
  KestraLib::WAVEFORMATEX m_waveFormat{};
  std::unique_ptr<G726State> m_decoder;
};

}  // namespace MyCamera

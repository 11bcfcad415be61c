// The talk-back out-wavelizer: 16-bit PCM to G.726 at 32 kbit/s, or passed through.
#pragma once

#include "KestraLib/Decoder.h"
#include "KestraLib/HostConfig.h"
#include "media/g726.h"

#include <memory>
#include <string>

namespace MyCamera {

class CAudioOutWavelizer : public KestraLib::IAudioOutWavelizer {
 public:
  CAudioOutWavelizer() = default;
  ~CAudioOutWavelizer() override;

  // Takes the configuration's "Format" as the stream format and "format" (default
  // "audio/basic") as the format name; the configuration itself is not stored.
  void Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CAudioOutConfig& config) override;
  const KestraLib::CAudioOutConfig* GetAudioConfig() const override { return m_config.get(); }
  void SetAudioConfig(const KestraLib::CAudioOutConfig& config) override;
  // The format name's wave format (all zero for an unknown name).
  void GetWaveFormat(KestraLib::WAVEFORMATEX* format) override;
  // The stream format "G726": every two 16-bit little-endian samples encode to one byte (the
  // first in the low nibble), the codec state carrying over from block to block; the 1 to 3
  // bytes after the last whole pair of samples are dropped. Anything else: a copy of the
  // bytes. Stamped now.
  std::unique_ptr<KestraLib::CBlockHandle> Convert(std::unique_ptr<KestraLib::CBlockHandle> pcm) override;

 private:
  std::unique_ptr<KestraLib::CAudioOutConfig> m_config;
  std::wstring m_formatName;
  std::wstring m_streamFormat;
  std::unique_ptr<G726State> m_encoder;
};

}  // namespace MyCamera

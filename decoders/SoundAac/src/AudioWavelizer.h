// The AAC wavelizer: AAC frames (with ADTS headers or as RTP carries them) in, 16-bit PCM out.
#pragma once

#include "DecoderAAC.h"
#include "KestraLib/Decoder.h"
#include "KestraLib/MediaConfig.h"

#include <memory>
#include <string>
#include <vector>

namespace MyCamera {

// What one audio configuration decodes with: the configuration, and the decoder and its PCM
// buffer once the first block has fixed the decoder configuration.
struct CAacState {
  explicit CAacState(const KestraLib::CAudioConfig& config) : config(config) {}
  ~CAacState() {
    buffer.clear();
    buffer.shrink_to_fit();
    decoder.reset();
  }

  KestraLib::CAudioConfig config;
  std::unique_ptr<CDecoderAAC> decoder;
  std::vector<std::uint8_t> buffer;
};

class CAudioWavelizer : public KestraLib::IAudioWavelizer {
 public:
  CAudioWavelizer() = default;
  ~CAudioWavelizer() override;

  // Stores the configuration (before checking it), then requires the format "AAC" and reads
  // "ADTSHeaders" and the Wave keys (defaults: PCM, one channel, 8000 Hz, 16 bits, block
  // align 2, 32000 bytes per second).
  void Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CAudioConfig& config) override;
  const KestraLib::CAudioConfig* GetAudioConfig() const override;
  // A new state: the next block fixes a new decoder.
  void SetAudioConfig(const KestraLib::CAudioConfig& config) override;
  void GetWaveFormat(KestraLib::WAVEFORMATEX* format) override;
  // One AAC frame in, its PCM (with the configured channel count) stamped now, or null when
  // the frame gives none.
  std::unique_ptr<KestraLib::CBlockHandle> Convert(std::unique_ptr<KestraLib::CBinary> audio) override;

  // The decoder configuration for the reported PCM format when no other is given: AAC LC at
  // its rate and channel count, with the rate written out when it has no index.
  std::wstring MakeConfigText();
  // The text the decoder is configured with on the first block: with "ADTSHeaders" that
  // block's header (CException_UserDataError "ADTS Header is not found." without one), else
  // the decode parameter "config", else MakeConfigText. Needs a configuration.
  std::wstring FindConfigText(const KestraLib::CBinary& audio);

 private:

  std::unique_ptr<CAacState> m_state;
  bool m_adtsHeaders = false;
  KestraLib::WAVEFORMATEX m_waveFormat{};
};

}  // namespace MyCamera

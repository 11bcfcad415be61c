/*
 * Hands audio bytes through unchanged and reports one fixed wave format. Initialize stores its
 * configuration through SetAudioConfig and keeps two names that neither GetWaveFormat nor Convert
 * reads, so conversion does not depend on earlier calls.
 */
#include "AudioWavelizer.h"

#include "audio/AudioBlock.h"
#include "audio/WavelizerParameters.h"

#include <new>

namespace MyCamera {

CAudioWavelizer::~CAudioWavelizer() = default;

void CAudioWavelizer::Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CAudioConfig& config) {
  SetAudioConfig(config);
  m_streamFormat = config.GetFormat();
  m_formatName = L"audio/basic";
  if (const std::wstring* name = FindParameter(parameters, L"format")) m_formatName = *name;
}

void CAudioWavelizer::SetAudioConfig(const KestraLib::CAudioConfig& config) {
  // Replaces and destroys the former copy, so a pointer obtained earlier from GetAudioConfig is no
  // longer valid.
  m_config = std::make_unique<KestraLib::CAudioConfig>(config);
}

void CAudioWavelizer::GetWaveFormat(KestraLib::WAVEFORMATEX* format) {
  if (format == nullptr) return;
  format->wFormatTag = platform::WAVE_FORMAT_MULAW;
  format->nChannels = 2;
  format->nSamplesPerSec = 8000;
  // 8000 samples times 2 channels of one byte each.
  format->nAvgBytesPerSec = 16000;
  format->nBlockAlign = 2;
  format->wBitsPerSample = 8;
  format->cbSize = 0;
}

std::unique_ptr<KestraLib::CBlockHandle> CAudioWavelizer::Convert(std::unique_ptr<KestraLib::CBinary> audio) {
  if (!audio) return nullptr;
  try {
    return CopyToBlockNow(audio->GetData(), audio->GetSize());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace MyCamera

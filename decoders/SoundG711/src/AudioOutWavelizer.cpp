/*
 * Turns PCM blocks into talk-back audio: Initialize picks the stream format, and Convert compares
 * it on each call to choose between G.726 encoding and a plain copy. SetAudioConfig stores a
 * configuration for GetAudioConfig alone, so it changes neither the conversion nor the wave
 * format. The encoder is made at the first G.726 block and kept, since each block continues from
 * the state the last one left.
 */
#include "AudioOutWavelizer.h"

#include "G726Coder.h"
#include "WaveFormatFromMime.h"
#include "audio/AudioBlock.h"
#include "audio/WavelizerParameters.h"

#include <new>

namespace MyCamera {

CAudioOutWavelizer::~CAudioOutWavelizer() = default;

void CAudioOutWavelizer::Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CAudioOutConfig& config) {
  m_streamFormat = config.GetFormat();
  m_formatName = L"audio/basic";
  if (const std::wstring* name = FindParameter(parameters, L"format")) m_formatName = *name;
}

void CAudioOutWavelizer::SetAudioConfig(const KestraLib::CAudioOutConfig& config) {
  m_config = std::make_unique<KestraLib::CAudioOutConfig>(config);
}

void CAudioOutWavelizer::GetWaveFormat(KestraLib::WAVEFORMATEX* format) {
  if (format != nullptr) WaveFormatFromMime(m_formatName, format);
}

std::unique_ptr<KestraLib::CBlockHandle> CAudioOutWavelizer::Convert(std::unique_ptr<KestraLib::CBlockHandle> pcm) {
  if (!pcm || pcm->IsEmpty()) return nullptr;
  const KestraLib::IBinaryBlock& block = *pcm->GetBlock();
  try {
    if (m_streamFormat != L"G726") return CopyToBlockNow(block.GetData(), block.GetSize());
    if (!m_encoder) m_encoder = NewG726State32k();
    // Two 16-bit samples make one code byte: 10 bytes of PCM give 2, from the first 8.
    const std::uint32_t bytes = block.GetSize() / 4;
    std::uint8_t* buffer = new std::uint8_t[bytes]();
    // Whole pairs of samples only, so that the code words fill the buffer exactly.
    G726EncodeBlock(buffer, *m_encoder, block.GetData(), static_cast<std::size_t>(bytes) * 4);
    return KestraLib::CBlockHandle::Create(KestraLib::CBinaryBlockAlloc::CreateNow(buffer, bytes));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace MyCamera

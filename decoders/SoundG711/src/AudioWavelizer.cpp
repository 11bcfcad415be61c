/*
 * Converts received audio blocks and reports the wave format a player needs for them. The two are
 * settled separately: Convert looks at the stream format alone, GetWaveFormat at the format name
 * and the Wave keys, all set in Initialize. The decoder is created at the first G.726 block and
 * lives on, so blocks must arrive in stream order.
 */
#include "AudioWavelizer.h"

#include "G726Coder.h"
#include "WaveFormatFromMime.h"
#include "audio/AudioBlock.h"
#include "audio/WavelizerParameters.h"

#include <cstring>
#include <limits>
#include <new>

namespace MyCamera {

CAudioWavelizer::~CAudioWavelizer() = default;

void CAudioWavelizer::Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CAudioConfig& config) {
  SetAudioConfig(config);
  m_streamFormat = config.GetFormat();
  m_formatName.clear();
  if (const std::wstring* name = FindParameter(parameters, L"format")) m_formatName = *name;
  // Zeroed first, so that a second Initialize without "WaveFormatTag" leaves tag 0, which
  // GetWaveFormat takes as no configured format.
  std::memset(&m_waveFormat, 0, sizeof m_waveFormat);
  if (FindParameter(parameters, L"WaveFormatTag") != nullptr) ReadWaveFormatKeys(parameters, m_waveFormat);
}

void CAudioWavelizer::SetAudioConfig(const KestraLib::CAudioConfig& config) {
  m_config = std::make_unique<KestraLib::CAudioConfig>(config);
}

void CAudioWavelizer::GetWaveFormat(KestraLib::WAVEFORMATEX* format) {
  if (format == nullptr) return;
  std::memset(format, 0, sizeof *format);
  if (!m_formatName.empty()) {
    WaveFormatFromMime(m_formatName, format);
  } else if (m_waveFormat.wFormatTag != 0) {
    *format = m_waveFormat;
  } else {
    WaveFormatFromMime(L"audio/basic", format);
  }
}

std::unique_ptr<KestraLib::CBlockHandle> CAudioWavelizer::Convert(std::unique_ptr<KestraLib::CBinary> audio) {
  if (!audio) return nullptr;
  try {
    if (m_streamFormat != L"G726") return CopyToBlockNow(audio->GetData(), audio->GetSize());
    if (!m_decoder) m_decoder = NewG726State32k();
    const std::size_t n = audio->GetSize();
    const std::size_t bytes = 4 * n;
    // The block size is 32-bit: with a 64-bit size_t, 2^30 input bytes would need 2^32, which the
    // cast below would turn into 0.
    if (bytes > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    std::uint8_t* buffer = new std::uint8_t[bytes]();
    G726DecodeBlock(*m_decoder, buffer, audio->GetData(), 8 * n);
    return KestraLib::CBlockHandle::Create(KestraLib::CBinaryBlockAlloc::CreateNow(buffer, static_cast<std::uint32_t>(bytes)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace MyCamera

/*
 * Turns AAC blocks into PCM blocks for one audio configuration at a time. Initialize stores the
 * configuration and the wanted PCM format; the first block passed to Convert then picks the
 * configuration text, from its own ADTS header, a decode parameter or the PCM format, and a
 * decoder is made from it. Later blocks reuse that decoder and its buffer until SetAudioConfig
 * replaces the whole state.
 */
#include "AudioWavelizer.h"

#include "AacAdtsHeader.h"
#include "KestraLib/Exception.h"
#include "audio/AudioBlock.h"
#include "audio/WavelizerParameters.h"

#include <cwctype>
#include <new>

namespace MyCamera {

namespace {

const char kRevision[] = "$Rev: 286 $";
const char kSource[] = "AudioWavelizer";

bool IsTrue(const std::wstring& text) {
  static const wchar_t kTrue[] = L"true";
  if (text.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(kTrue[i])) return false;
  return true;
}

std::wstring Hex(std::uint32_t value, int digits, bool upper) {
  const wchar_t* symbols = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
  std::wstring text(static_cast<std::size_t>(digits), L'0');
  // Fills from the right, four bits a digit, with leading zeros kept; bits above the requested
  // digits are dropped.
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = symbols[value & 15];
  return text;
}

// The configuration text as bytes; a character outside ASCII is no hexadecimal digit.
std::string Narrow(const std::wstring& text) {
  std::string bytes(text.size(), '?');
  // wchar_t may be signed, hence the test against 0. A '?' left in place ends the reading in
  // SetConfig.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] >= 0 && text[i] < 0x80) bytes[i] = static_cast<char>(text[i]);
  return bytes;
}

}  // namespace

CAudioWavelizer::~CAudioWavelizer() = default;

void CAudioWavelizer::Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CAudioConfig& config) {
  SetAudioConfig(config);
  // The configuration is already stored when this throws, so Convert tests the format again.
  if (config.GetFormat() != L"AAC")
    throw KestraLib::CException_UserDataError(kRevision, kSource, 58, L"audio type is not aac.");
  const std::wstring* adts = FindParameter(parameters, L"ADTSHeaders");
  m_adtsHeaders = adts != nullptr && IsTrue(*adts);
  KestraLib::WAVEFORMATEX format{};
  format.wFormatTag = 1;
  format.nChannels = 1;
  format.nSamplesPerSec = 8000;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = 32000;
  format.cbSize = 0;
  ReadWaveFormatKeys(parameters, format);
  m_waveFormat = format;
}

const KestraLib::CAudioConfig* CAudioWavelizer::GetAudioConfig() const { return m_state ? &m_state->config : nullptr; }

void CAudioWavelizer::SetAudioConfig(const KestraLib::CAudioConfig& config) { m_state = std::make_unique<CAacState>(config); }

void CAudioWavelizer::GetWaveFormat(KestraLib::WAVEFORMATEX* format) {
  if (format != nullptr) *format = m_waveFormat;
}

std::wstring CAudioWavelizer::MakeConfigText() {
  KestraLib::WAVEFORMATEX format{};
  GetWaveFormat(&format);
  const std::uint32_t rate = format.nSamplesPerSec;
  const unsigned channels = format.nChannels;
  const int index = AacSamplingFrequencyIndex(rate);
  // 0x1000 is object type 2 in the top five bits. For 8000 Hz (index 11) and one channel: 0x1000 |
  // 0x580 | 0x08 = "1588".
  if (index < 15) return Hex((0x1000u | (static_cast<unsigned>(index) << 7) | (channels << 3)) & 0xFFFF, 4, false);
  // 0x17 holds object type 2 and the first three bits of index 15; the top bit of the next word is
  // its fourth. The rate follows in 24 bits, then the channels: 10000 Hz and one channel give "17"
  // and "80138808".
  return Hex(0x17, 2, false) + Hex(0x80000000u | (rate << 7) | (channels << 3), 8, false);
}

std::wstring CAudioWavelizer::FindConfigText(const KestraLib::CBinary& audio) {
  if (m_adtsHeaders) {
    CAAC_ADTSHeader header;
    header.Parse(audio.GetData(), audio.GetSize());
    if (!header.IsValid() || !header.IsComplete())
      throw KestraLib::CException_UserDataError(kRevision, kSource, 172, L"ADTS Header is not found.");
    return Hex(header.GetAudioSpecificConfig(), 4, true);
  }
  KestraLib::TextMap params;
  m_state->config.GetDecodeParams(params, L"");
  const auto it = params.find(L"config");
  // An empty "config" counts as none.
  if (it != params.end() && !it->second.empty()) return it->second;
  return MakeConfigText();
}

std::unique_ptr<KestraLib::CBlockHandle> CAudioWavelizer::Convert(std::unique_ptr<KestraLib::CBinary> audio) {
  // Tested before the block itself, so a missing configuration throws even when audio is null.
  if (!m_state || m_state->config.GetFormat() != L"AAC")
    throw KestraLib::CException_UserDataError(kRevision, kSource, 142, L"audio type is not aac.");
  if (!audio) return nullptr;
  CAacState& state = *m_state;
  // The decoder is stored last: if FindConfigText throws because the block has no ADTS header,
  // none is kept and the next block tries again.
  if (!state.decoder) {
    auto decoder = std::make_unique<CDecoderAAC>();
    const std::wstring text = FindConfigText(*audio);
    decoder->SetConfig(Narrow(text));
    state.buffer.reserve(2048);
    // Only a starting size, enough for 1024 mono samples; Decode enlarges the buffer when a frame
    // needs more.
    state.buffer.resize(2048);
    state.decoder = std::move(decoder);
  }
  std::size_t bytes = 0;
  if (!state.decoder->Decode(state.buffer, audio->GetData(), audio->GetSize(), m_waveFormat.nChannels, bytes))
    return nullptr;
  try {
    // The buffer may be larger than this frame's PCM, so the length comes from bytes and not from
    // its size.
    return CopyToBlockNow(state.buffer.data(), static_cast<std::uint32_t>(bytes));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace MyCamera

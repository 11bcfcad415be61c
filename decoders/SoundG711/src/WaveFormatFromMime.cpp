/*
 * Finds a format name by a linear search of a constant table and copies the matching row into the
 * caller's wave format. The structure is cleared before the search, so a miss leaves zeros rather
 * than the caller's old contents.
 */
#include "WaveFormatFromMime.h"

#include <cstdint>
#include <cstring>

namespace MyCamera {

namespace {

struct Entry {
  const wchar_t* name;
  std::uint16_t tag;
  std::uint32_t rate;
  std::uint16_t bits;
  std::uint16_t blockAlign;
  std::uint32_t bytesPerSecond;
};

// Bytes per second follow from rate times bits over 8: 8000 * 3 / 8 = 3000 for audio/24kadpcm,
// 16000 * 16 / 8 = 32000 for the 16 kHz PCM name.
constexpr Entry kEntries[] = {
    {L"audio/basic", 7, 8000, 8, 1, 8000},
    {L"audio/PCMU", 7, 8000, 8, 1, 8000},
    {L"audio/16kadpcm", 2, 8000, 2, 1, 2000},
    {L"audio/24kadpcm", 2, 8000, 3, 1, 3000},
    {L"audio/32kadpcm", 2, 8000, 4, 1, 4000},
    {L"audio/g726", 2, 8000, 4, 1, 4000},
    {L"audio/g726-mixed", 2, 8000, 4, 1, 4000},
    {L"audio/40kadpcm", 2, 8000, 5, 5, 5000},
    {L"audio/x-8000x16pcm", 1, 8000, 16, 2, 16000},
    {L"audio/wave", 1, 8000, 16, 2, 16000},
    {L"audio/x-16000x16pcm", 1, 16000, 16, 2, 32000},
};

}  // namespace

bool WaveFormatFromMime(const std::wstring& name, platform::WAVEFORMATEX* format) {
  if (format == nullptr) return false;
  std::memset(format, 0, sizeof *format);
  for (const Entry& e : kEntries) {
    if (name != e.name) continue;
    format->wFormatTag = e.tag;
    format->nChannels = 1;
    format->nSamplesPerSec = e.rate;
    format->nAvgBytesPerSec = e.bytesPerSecond;
    format->nBlockAlign = e.blockAlign;
    format->wBitsPerSample = e.bits;
    format->cbSize = 0;
    return true;
  }
  return false;
}

}  // namespace MyCamera

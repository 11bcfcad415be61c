/*
 * Unpacks the bit fields at the start of an ADTS frame and packs three of them into the two-byte
 * configuration an AAC decoder takes. Parse has to run first, since the configuration and the fit
 * check work on the fields it stored.
 */
#include "AacAdtsHeader.h"

namespace MyCamera {

namespace {

constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

}  // namespace

int AacSamplingFrequencyIndex(std::uint32_t rate) {
  for (int i = 0; i < 13; ++i)
    if (rate == static_cast<std::uint32_t>(kRates[i])) return i;
  return 15;
}

int CAAC_ADTSHeader::SamplingFrequencyOf(int index) const { return index >= 0 && index <= 12 ? kRates[index] : -1; }

// Every field goes back to its default first, so one object can parse block after block and a cut
// header leaves no values of the last one.
void CAAC_ADTSHeader::Parse(const std::uint8_t* b, std::size_t size) {
  *this = CAAC_ADTSHeader();
  if (size < 2 || b[0] != 0xFF || b[1] < 0xF0) return;
  m_valid = true;
  m_syncword = 0xFFF;
  m_id = (b[1] >> 3) & 1;
  m_layer = (b[1] >> 1) & 3;
  m_protectionAbsent = b[1] & 1;
  if (size < 7) return;
  m_profile = b[2] >> 6;
  m_samplingFrequencyIndex = (b[2] >> 2) & 15;
  m_privateBit = (b[2] >> 1) & 1;
  m_channelConfiguration = ((b[2] & 1) << 2) | (b[3] >> 6);
  m_originalCopy = (b[3] >> 5) & 1;
  m_home = (b[3] >> 4) & 1;
  m_copyrightIdentificationBit = (b[3] >> 3) & 1;
  m_copyrightIdentificationStart = (b[3] >> 2) & 1;
  // Thirteen bits spread over three bytes: 0x40, 0x20, 0xBF give 0 | 0x100 | 5 = 261.
  m_frameLength = ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5);
  m_bufferFullness = ((b[5] & 31) << 6) | (b[6] >> 2);
  m_rawDataBlockCount = b[6] & 3;
  if (m_protectionAbsent == 0) {
    if (size < 9) return;
    m_crc = static_cast<std::uint16_t>((b[7] << 8) | b[8]);
  }
  m_complete = true;
}

std::uint16_t CAAC_ADTSHeader::GetAudioSpecificConfig() const {
  // Profile 1, index 4 and one channel give 0x1000 | 0x200 | 0x08 = 0x1208.
  return static_cast<std::uint16_t>(((m_profile + 1) << 11) | (m_samplingFrequencyIndex << 7) | (m_channelConfiguration << 3));
}

bool CAAC_ADTSHeader::FrameFitsIn(std::size_t size) const {
  // Strictly longer than the header, so a caller that subtracts the header length is left with at
  // least one byte.
  return m_complete && m_frameLength > GetHeaderLength() && static_cast<std::size_t>(m_frameLength) <= size;
}

}  // namespace MyCamera

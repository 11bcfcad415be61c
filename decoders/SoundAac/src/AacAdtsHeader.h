// The ADTS header of an AAC frame (ISO/IEC 13818-7, ISO/IEC 14496-3): seven bytes, nine
// with the CRC word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MyCamera {

// The sampling-frequency index of a rate: 96000 -> 0 ... 7350 -> 12; any other rate -> 15
// (the rate is then written out in the configuration).
int AacSamplingFrequencyIndex(std::uint32_t rate);

class CAAC_ADTSHeader {
 public:
  CAAC_ADTSHeader() = default;
  // The rate of an index 0 to 12; -1 for any other index.
  virtual int SamplingFrequencyOf(int index) const;
  virtual ~CAAC_ADTSHeader() = default;

  // Reads the header at the start of size bytes. The valid flag tells whether the sync
  // word is there (0xFF, then at least 0xF0); the fields are read only when the whole header
  // lies within the bytes, which IsComplete tells. Nothing is read beyond size.
  virtual void Parse(const std::uint8_t* bytes, std::size_t size);
  virtual bool IsValid() const { return m_valid; }

  virtual int GetSyncword() const { return m_syncword; }
  virtual int GetID() const { return m_id; }
  virtual int GetLayer() const { return m_layer; }
  virtual int GetProtectionAbsent() const { return m_protectionAbsent; }
  virtual int GetProfile() const { return m_profile; }
  virtual int GetSamplingFrequencyIndex() const { return m_samplingFrequencyIndex; }
  virtual int GetSamplingFrequency() const { return SamplingFrequencyOf(m_samplingFrequencyIndex); }
  virtual int GetPrivateBit() const { return m_privateBit; }
  virtual int GetChannelConfiguration() const { return m_channelConfiguration; }
  virtual int GetOriginalCopy() const { return m_originalCopy; }
  virtual int GetHome() const { return m_home; }
  virtual int GetCopyrightIdentificationBit() const { return m_copyrightIdentificationBit; }
  virtual int GetCopyrightIdentificationStart() const { return m_copyrightIdentificationStart; }
  virtual int GetFrameLength() const { return m_frameLength; }
  virtual int GetBufferFullness() const { return m_bufferFullness; }
  virtual int GetRawDataBlockCount() const { return m_rawDataBlockCount; }
  virtual const std::uint16_t* GetCrc() const { return &m_crc; }
  // 7, or 9 when protection absent is 0 (a CRC word follows).
  virtual int GetHeaderLength() const { return m_protectionAbsent == 0 ? 9 : 7; }
  // The AudioSpecificConfig of the header: object type profile + 1, the index, the channel
  // configuration.
  virtual std::uint16_t GetAudioSpecificConfig() const;

  // The whole header (with its CRC word when there is one) lay within the parsed bytes.
  bool IsComplete() const { return m_complete; }
  // The header is complete and the frame it announces, header included, lies within size
  // bytes and is longer than the header.
  bool FrameFitsIn(std::size_t size) const;

 private:
  bool m_valid = false;
  bool m_complete = false;
  int m_syncword = 0;
  int m_id = 0;
  int m_layer = 0;
  int m_protectionAbsent = 1;
  int m_profile = 0;
  int m_samplingFrequencyIndex = 0;
  int m_privateBit = 0;
  int m_channelConfiguration = 0;
  int m_originalCopy = 0;
  int m_home = 0;
  int m_copyrightIdentificationBit = 0;
  int m_copyrightIdentificationStart = 0;
  int m_frameLength = 0;
  int m_bufferFullness = 0;
  int m_rawDataBlockCount = 0;
  std::uint16_t m_crc = 0;
};

}  // namespace MyCamera

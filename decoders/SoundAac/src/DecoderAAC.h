// The AAC decoder of the wavelizer: libavcodec's AAC decoder configured with an MPEG-4
// AudioSpecificConfig, fed one frame at a time (with an ADTS header, or with the 4-byte AU
// header section of RTP), giving 16-bit interleaved PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MyCamera {

class CDecoderAAC {
 public:
  CDecoderAAC();
  virtual ~CDecoderAAC();
  CDecoderAAC(const CDecoderAAC&) = delete;
  CDecoderAAC& operator=(const CDecoderAAC&) = delete;

  // Drops the decoder and reads the configuration from hexadecimal text, two characters a
  // byte, at most 8 bytes (reading stops at a character that is no hexadecimal digit). The
  // channel count comes from the second byte, or the fifth when the sampling-frequency index
  // is 15. Answers whether that byte was read and the channel count is not 0.
  bool SetConfig(const std::string& text);

  // Decodes one block. A block that starts with an ADTS sync word loses its header (7 or 9
  // bytes) and must hold the whole frame its header announces; any other block loses its
  // first 4 bytes (AU-headers-length and one AU header), which must describe an AU inside
  // the block. The decoder is made on the first call. pcm grows to what the frame decodes
  // to (samples x channels x 2 bytes) and is never shrunk; channels is the channel count the
  // PCM is to have (0: as decoded); more decoded channels are mixed down to one, one is
  // copied to all, otherwise channel c takes decoded channel c modulo the decoded count.
  // Answers false, with outputSize untouched, when the block is refused, the decoder fails
  // or yields nothing, or memory runs out.
  bool Decode(std::vector<std::uint8_t>& pcm, const std::uint8_t* data, std::size_t size, int channels,
              std::size_t& outputSize);

  const std::uint8_t* GetConfigBytes() const { return m_config; }
  int GetConfigLength() const { return m_configLength; }
  int GetChannelCount() const { return m_channels; }

 private:
  struct Kit;
  bool MakeKit();
  bool DecodePayload(std::vector<std::uint8_t>& pcm, const std::uint8_t* payload, std::size_t size, int channels,
                     std::size_t& outputSize);

  std::unique_ptr<Kit> m_kit;
  std::uint8_t m_config[8] = {};
  int m_configLength = 0;
  std::uint8_t m_channels = 0;
};

}  // namespace MyCamera

/*
 * Turns the kit's raw bytes into bounded values (a frame's format, an answer's kept size, a list
 * of channels), with lengths checked before bytes are read.
 */
#include "p2p/FrameInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace p2p {

int SampleRateOfIndex(int index) {
  static constexpr int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  if (index < 1 || index > 8) return 8000;
  return kRates[index];
}

FrameFormat FormatOfFlags(int codec, unsigned char flags) {
  FrameFormat format;
  format.codec = codec;
  format.channels = (flags & 0x01) ? 2 : 1;
  format.bitsPerSample = (flags & 0x02) ? 16 : 8;
  // The upper six bits are the rate index: flags 0x0E give index 3, so 16000 Hz, 16 bits, one
  // channel.
  format.sampleRate = SampleRateOfIndex(flags >> 2);
  return format;
}

bool ReadFrameInfo(const char* info, int size, FrameFormat& format) {
  if (info == nullptr || size < kFrameInfoMinSize) return false;
  std::uint16_t codec = 0;
  std::memcpy(&codec, info, sizeof codec);
  format = FormatOfFlags(codec, static_cast<unsigned char>(info[2]));
  return true;
}

int KeptAnswerSize(int size) { return size < 0 ? 0 : std::min(size, kMaxAnswerSize); }

std::vector<int> ExtraChannelsOfList(const char* data, int size) {
  std::vector<int> channels;
  if (data == nullptr || size < 4) return channels;
  std::int32_t count = 0;
  std::memcpy(&count, data, sizeof count);
  const int inside = (size - 4) / 8;
  // A count of 20 in 28 bytes is cut to the 3 entries present; entry 0 is then skipped.
  const int used = std::min({count < 0 ? 0 : count, inside, kChannelsPerSession});
  for (int i = 1; i < used; ++i) channels.push_back(static_cast<unsigned char>(data[4 + 8 * i + 2]));
  return channels;
}

}  // namespace p2p

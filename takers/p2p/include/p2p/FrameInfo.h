// Readers of what the P2P kit hands the bridge: the frame-information record of each frame and
// the camera's channel list (answer type 809). Both check every length before reading.
#pragma once

#include <cstddef>
#include <vector>

namespace p2p {

// Bytes of the frame-information record that the bridge reads (codec id at 0, flags at 2).
inline constexpr int kFrameInfoMinSize = 3;
// Kit objects (AV channels) of one session, and the bytes of an answer that are kept.
inline constexpr int kChannelsPerSession = 8;
inline constexpr int kMaxAnswerSize = 1024;

// Sample rate of a rate index (bits 2 to 7 of the flags); 8000 for 0 and 9 to 63.
int SampleRateOfIndex(int index);

struct FrameFormat {
  int codec = 0;
  int sampleRate = 8000;
  int bitsPerSample = 8;
  int channels = 1;
};

// The format of the flags byte: bit 0 two channels, bit 1 16 bits, bits 2 to 7 the rate index.
FrameFormat FormatOfFlags(int codec, unsigned char flags);

// False (format left alone) when the record is missing or shorter than kFrameInfoMinSize.
bool ReadFrameInfo(const char* info, int size, FrameFormat& format);

// The bytes of an answer the bridge keeps: at most kMaxAnswerSize, none for a negative size.
int KeptAnswerSize(int size);

// The channel numbers of entries 1 to N - 1 of a channel list: a 32-bit count N, then 8-byte
// entries whose third byte is the channel. Only entries inside the data and inside the
// session's eight objects count, so at most seven channels come back; none for a short list.
std::vector<int> ExtraChannelsOfList(const char* data, int size);

}  // namespace p2p

// The AAC wavelizer's building blocks: the ADTS header, the rate index, the decoder configuration
// read from text, and the configuration text made from the PCM format.
#include "AacAdtsHeader.h"
#include "AudioWavelizer.h"
#include "DecoderAAC.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "KestraLib/MediaConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using MyCamera::CAAC_ADTSHeader;
using Bytes = std::vector<std::uint8_t>;

TEST(AacAdtsHeader, ParsesTheFixedAndVariableFields) {
  // MPEG-4, layer 0, no CRC, profile 1 (LC), index 4 (44100 Hz), one channel, frame length
  // 0x105 = 261, buffer fullness 0x7FF, one raw data block.
  const Bytes bytes = {0xFF, 0xF1, 0x50, 0x40, 0x20, 0xBF, 0xFC, 0xAA, 0xBB};
  CAAC_ADTSHeader h;
  h.Parse(bytes.data(), 7);
  ASSERT_TRUE(h.IsValid());
  EXPECT_TRUE(h.IsComplete());
  EXPECT_EQ(h.GetSyncword(), 0xFFF);
  EXPECT_EQ(h.GetID(), 0);
  EXPECT_EQ(h.GetLayer(), 0);
  EXPECT_EQ(h.GetProtectionAbsent(), 1);
  EXPECT_EQ(h.GetProfile(), 1);
  EXPECT_EQ(h.GetSamplingFrequencyIndex(), 4);
  EXPECT_EQ(h.GetSamplingFrequency(), 44100);
  EXPECT_EQ(h.GetChannelConfiguration(), 1);
  EXPECT_EQ(h.GetFrameLength(), 261);
  EXPECT_EQ(h.GetBufferFullness(), 0x7FF);
  EXPECT_EQ(h.GetRawDataBlockCount(), 0);
  EXPECT_EQ(*h.GetCrc(), 0);
  EXPECT_EQ(h.GetHeaderLength(), 7);
  EXPECT_EQ(h.GetAudioSpecificConfig(), 0x1208);
  EXPECT_FALSE(h.FrameFitsIn(260));
  EXPECT_TRUE(h.FrameFitsIn(261));

  // Every other bit set: MPEG-2, layer 3, CRC present, private, original, home, copyright.
  const Bytes all = {0xFF, 0xFE, 0xF3, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34};
  h.Parse(all.data(), all.size());
  ASSERT_TRUE(h.IsComplete());
  EXPECT_EQ(h.GetID(), 1);
  EXPECT_EQ(h.GetLayer(), 3);
  EXPECT_EQ(h.GetProtectionAbsent(), 0);
  EXPECT_EQ(h.GetProfile(), 3);
  EXPECT_EQ(h.GetSamplingFrequencyIndex(), 12);
  EXPECT_EQ(h.GetSamplingFrequency(), 7350);
  EXPECT_EQ(h.GetPrivateBit(), 1);
  EXPECT_EQ(h.GetChannelConfiguration(), 7);
  EXPECT_EQ(h.GetOriginalCopy(), 1);
  EXPECT_EQ(h.GetHome(), 1);
  EXPECT_EQ(h.GetCopyrightIdentificationBit(), 1);
  EXPECT_EQ(h.GetCopyrightIdentificationStart(), 1);
  EXPECT_EQ(h.GetFrameLength(), 0x1FFF);
  EXPECT_EQ(h.GetBufferFullness(), 0x7FF);
  EXPECT_EQ(h.GetRawDataBlockCount(), 3);
  EXPECT_EQ(*h.GetCrc(), 0x1234);
  EXPECT_EQ(h.GetHeaderLength(), 9);
}

// Headers cut by the end of the block: the sync word may be seen, the fields are not read.
TEST(AacAdtsHeader, ReadsNothingBeyondTheBlock) {
  const Bytes crc = {0xFF, 0xF0, 0x50, 0x40, 0x20, 0xBF, 0xFC, 0x12, 0x34};
  struct Case {
    std::size_t size;
    bool valid, complete;
  } cases[] = {{0, false, false}, {1, false, false}, {2, true, false}, {6, true, false},
               {7, true, false},  {8, true, false},  {9, true, true}};
  for (const auto& c : cases) {
    CAAC_ADTSHeader h;
    const Bytes cut(crc.begin(), crc.begin() + static_cast<std::ptrdiff_t>(c.size));  // exact-size heap block
    h.Parse(cut.data(), cut.size());
    EXPECT_EQ(h.IsValid(), c.valid) << c.size;
    EXPECT_EQ(h.IsComplete(), c.complete) << c.size;
    EXPECT_FALSE(h.FrameFitsIn(c.size)) << c.size;
  }
  for (const Bytes& noSync : {Bytes{0xFF, 0xEF, 0x50, 0x40, 0x20, 0xBF, 0xFC}, Bytes{0xFE, 0xF1, 0x50, 0x40, 0x20, 0xBF, 0xFC},
                              Bytes{0x00, 0x10, 0x08, 0x00, 0x21}}) {
    CAAC_ADTSHeader h;
    h.Parse(noSync.data(), noSync.size());
    EXPECT_FALSE(h.IsValid());
  }
}

TEST(AacAdtsHeader, SamplingFrequencyTables) {
  const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  CAAC_ADTSHeader h;
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(h.SamplingFrequencyOf(i), rates[i]);
    EXPECT_EQ(MyCamera::AacSamplingFrequencyIndex(static_cast<std::uint32_t>(rates[i])), i);
  }
  for (int index : {-1, 13, 14, 15}) EXPECT_EQ(h.SamplingFrequencyOf(index), -1);
  for (std::uint32_t rate : {0u, 10000u, 44101u, 192000u}) EXPECT_EQ(MyCamera::AacSamplingFrequencyIndex(rate), 15);
}

TEST(DecoderAAC, SetConfigReadsBytesAndTheChannelField) {
  struct Case {
    const char* text;
    int length;
    int channels;
    bool answer;
  } cases[] = {
      {"1588", 2, 1, true},
      {"1590", 2, 2, true},
      {"1210", 2, 2, true},
      {"1208", 2, 1, true},
      {"12a8", 2, 5, true},
      {"12A8", 2, 5, true},
      {"1780138808", 5, 1, true},  // index 15: 10000 Hz written out, one channel
      {"17801388", 4, 0, false},   // index 15 without the byte that holds the channels
      {"1580", 2, 0, false},       // channel configuration 0
      {"15", 1, 0, false},
      {"", 0, 0, false},
      {"158", 1, 0, false},                     // a lone last character is not a byte
      {"15G8", 1, 0, false},                    // reading stops at a non-digit
      {"1588000102030405060708", 8, 1, true},   // at most 8 bytes
  };
  for (const auto& c : cases) {
    MyCamera::CDecoderAAC decoder;
    EXPECT_EQ(decoder.SetConfig(c.text), c.answer) << c.text;
    EXPECT_EQ(decoder.GetConfigLength(), c.length) << c.text;
    EXPECT_EQ(decoder.GetChannelCount(), c.channels) << c.text;
  }
  MyCamera::CDecoderAAC decoder;
  decoder.SetConfig("1588");
  EXPECT_EQ(decoder.GetConfigBytes()[0], 0x15);
  EXPECT_EQ(decoder.GetConfigBytes()[1], 0x88);
}

// The configuration made from the reported PCM format (no ADTS headers, no "config").
TEST(AudioWavelizerConfigText, FollowsRateAndChannels) {
  struct Case {
    const wchar_t* rate;
    const wchar_t* channels;
    const wchar_t* text;
  } cases[] = {
      {nullptr, nullptr, L"1588"},  // the defaults: 8000 Hz, one channel
      {L"8000", L"1", L"1588"},
      {L"0x1F40", L"1", L"1588"},  // hexadecimal
      {L"017500", L"1", L"1588"},  // octal
      {L"16000", L"1", L"1408"},
      {L"8000", L"2", L"1590"},
      {L"44100", L"2", L"1210"},
      {L"48000", L"1", L"1188"},
      {L"10000", L"1", L"1780138808"},  // no index: object type 2, index 15, 24-bit rate
      {L"22000", L"2", L"17802af810"},
  };
  for (const auto& c : cases) {
    MyCamera::CAudioWavelizer wavelizer;
    KestraLib::ParameterMap parameters;
    if (c.rate) parameters[L"WaveSamplesPerSec"] = c.rate;
    if (c.channels) parameters[L"WaveChannels"] = c.channels;
    wavelizer.Initialize(parameters, KestraLib::CAudioConfig(L"AAC", L"RTP"));
    EXPECT_EQ(wavelizer.MakeConfigText(), c.text) << (c.rate ? c.rate : L"-");
    // Whatever it gives, the decoder reads the same channel count back.
    MyCamera::CDecoderAAC decoder;
    const std::wstring text = wavelizer.MakeConfigText();
    EXPECT_TRUE(decoder.SetConfig(std::string(text.begin(), text.end())));
    EXPECT_EQ(decoder.GetChannelCount(), c.channels ? std::stoi(c.channels) : 1);
  }
}

// Where the first block's decoder configuration comes from.
TEST(AudioWavelizerConfigText, ChosenFromHeaderParameterOrFormat) {
  const Bytes adts = {0xFF, 0xF1, 0x50, 0x40, 0x20, 0xBF, 0xFC, 0x21, 0x00};
  const Bytes rtp = {0x00, 0x10, 0x00, 0x08, 0x21};
  // 8,000 Hz (index 11), five channels: a configuration with a letter in it.
  const Bytes adtsFive = {0xFF, 0xF1, 0x6D, 0x40, 0x20, 0xBF, 0xFC, 0x21, 0x00};
  struct Case {
    const char* what;
    KestraLib::ParameterMap parameters;
    KestraLib::TextMap decodeParams;
    const Bytes* block;
    const wchar_t* text;
  } cases[] = {
      {"the ADTS header", {{L"ADTSHeaders", L"TRUE"}}, {{L"config", L"1590"}}, &adts, L"1208"},
      {"the decode parameter", {}, {{L"config", L"1210"}}, &rtp, L"1210"},
      {"an ADTS block without the flag", {{L"ADTSHeaders", L"yes"}}, {{L"config", L"1210"}}, &adts, L"1210"},
      {"an empty decode parameter", {{L"WaveSamplesPerSec", L"16000"}}, {{L"config", L""}}, &rtp, L"1408"},
      {"no decode parameter", {{L"WaveChannels", L"2"}}, {}, &rtp, L"1590"},
      {"a rate without index", {{L"WaveSamplesPerSec", L"10000"}}, {}, &rtp, L"1780138808"},
      // Letters: upper case from the ADTS header, lower case when made from the format.
      {"the ADTS header, letters", {{L"ADTSHeaders", L"true"}}, {}, &adtsFive, L"15A8"},
      {"no decode parameter, letters", {{L"WaveChannels", L"5"}}, {}, &rtp, L"15a8"},
      {"a rate without index, letters", {{L"WaveSamplesPerSec", L"12345"}}, {}, &rtp, L"1780181c88"},
  };
  for (const auto& c : cases) {
    MyCamera::CAudioWavelizer wavelizer;
    wavelizer.Initialize(c.parameters, KestraLib::CAudioConfig(L"AAC", L"RTP", c.decodeParams));
    const KestraLib::CTimeStamp now;
    const KestraLib::CBinary block(KestraLib::CBinaryBlockAlloc::CreateCopy(c.block->data(), static_cast<std::uint32_t>(c.block->size()), now));
    EXPECT_EQ(wavelizer.FindConfigText(block), c.text) << c.what;
  }
  MyCamera::CAudioWavelizer wavelizer;
  wavelizer.Initialize({{L"ADTSHeaders", L"true"}}, KestraLib::CAudioConfig(L"AAC", L"RTP"));
  const KestraLib::CTimeStamp now;
  const KestraLib::CBinary block(KestraLib::CBinaryBlockAlloc::CreateCopy(rtp.data(), static_cast<std::uint32_t>(rtp.size()), now));
  EXPECT_THROW(wavelizer.FindConfigText(block), KestraLib::CException_UserDataError);
}

}  // namespace

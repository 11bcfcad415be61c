/*
 * Exercises the integer reader, the partial filling of a wave format and the stamped copy
 * directly, without loading a plugin.
 */
#include "audio/AudioBlock.h"
#include "audio/WavelizerParameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using MyCamera::ParseCInteger;

struct IntegerCase {
  const wchar_t* text;
  std::int32_t value;
};

// The C library's base-0 reading, as a 32-bit long.
TEST(ParseCInteger, ReadsDecimalHexadecimalAndOctal) {
  // Covers where reading stops ("44100Hz", "0xg", "09") and both limits. The lowest value is
  // written as -2147483647 - 1 because 2147483648 alone does not fit an int.
  const IntegerCase cases[] = {
      {L"8000", 8000},         {L"0x1F40", 8000},      {L"0X1f40", 8000},   {L"017500", 8000},
      {L"0", 0},               {L"00", 0},             {L"-1", -1},         {L"+16", 16},
      {L"  \t32000", 32000},   {L"44100Hz", 44100},    {L"0x", 0},          {L"0xg", 0},
      {L"09", 0},              {L"0189", 1},           {L"", 0},            {L"abc", 0},
      {L"- 5", 0},             {L"-0x10", -16},        {L"2147483647", 2147483647},
      {L"2147483648", 2147483647},                     {L"99999999999999999999", 2147483647},
      {L"-2147483648", -2147483647 - 1},               {L"-99999999999", -2147483647 - 1},
      {L"0xFFFFFFFF", 2147483647},                     {L"1 2", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCInteger(c.text), c.value) << "text \"" << c.text << "\"";
}

TEST(ReadWaveFormatKeys, SetsOnlyPresentKeysAndKeepsLow16Bits) {
  platform::WAVEFORMATEX format;
  // A known filler in all fields lets the test see which ones were left alone; 0xABAB must survive
  // wherever no key is given.
  std::memset(&format, 0xAB, sizeof format);
  // "010" is octal and gives 8 bits; "-1" shows the wrap to the largest unsigned value. "Other" is
  // no wave key and must have no effect.
  const KestraLib::ParameterMap parameters = {
      {L"WaveFormatTag", L"0x10007"},  // low 16 bits: 7
      {L"WaveSamplesPerSec", L"0x1F40"},
      {L"WaveAvgBytesPerSec", L"-1"},
      {L"WaveBitsPerSample", L"010"},
      {L"Other", L"5"},
  };
  MyCamera::ReadWaveFormatKeys(parameters, format);
  EXPECT_EQ(format.wFormatTag, 7);
  EXPECT_EQ(format.nSamplesPerSec, 8000u);
  EXPECT_EQ(format.nAvgBytesPerSec, 0xFFFFFFFFu);
  EXPECT_EQ(format.wBitsPerSample, 8);
  EXPECT_EQ(format.nChannels, 0xABAB);  // absent: untouched
  EXPECT_EQ(format.nBlockAlign, 0xABAB);
  EXPECT_EQ(format.cbSize, 0xABAB);
}

TEST(CopyToBlockNow, CopiesAndStampsNow) {
  const std::uint8_t bytes[] = {1, 2, 3};
  const KestraLib::CTimeStamp before;
  const auto block = MyCamera::CopyToBlockNow(bytes, 3);
  ASSERT_NE(block->GetBlock(), nullptr);
  ASSERT_EQ(block->GetBlock()->GetSize(), 3u);
  // A different address proves that the block owns a copy, so the source may go away afterwards.
  EXPECT_NE(block->GetBlock()->GetData(), bytes);
  EXPECT_EQ(std::memcmp(block->GetBlock()->GetData(), bytes, 3), 0);
  EXPECT_TRUE(block->GetBlock()->GetTimeStamp().IsLaterOrEqual(before));
}

}  // namespace

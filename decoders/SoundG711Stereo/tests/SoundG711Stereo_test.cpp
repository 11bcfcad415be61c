// SoundG711Stereo.so through the test host: two-channel mu-law whatever the parameters, and
// bytes passed through whatever the stream format.
#include "testhost/TestHost.h"

#include "KestraLib/Decoder.h"
#include "KestraLib/MediaConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace KestraLib;
using Bytes = std::vector<std::uint8_t>;

// Older than the conversion, so an output that kept the input's time would fail the check against
// before.
const CTimeStamp kOld(2001, 2, 3, 4, 5, 6, 7);

// Crosses two stream formats with four parameter sets and expects the same format and bytes from
// each pair, since none of them may influence this plugin.
TEST(SoundG711Stereo, ReportsTwoChannelMuLawAndPassesThrough) {
  KestraTest::CTestHost host;
  Bytes g711(160);
  // Counts down from 255 to 96 without a repeat, so a changed or misplaced byte is noticed.
  for (std::size_t i = 0; i < g711.size(); ++i) g711[i] = static_cast<std::uint8_t>(255 - i);
  // The last two sets ask for 16 kHz PCM, by name and by Wave keys, to show that such requests are
  // not honoured.
  const ParameterMap cases[] = {
      {},
      {{L"format", L"audio/basic"}},
      {{L"format", L"audio/x-16000x16pcm"}},
      {{L"WaveFormatTag", L"1"}, {L"WaveChannels", L"1"}, {L"WaveSamplesPerSec", L"16000"}},
  };
  for (const wchar_t* stream : {L"G711", L"G726"}) {
    for (const ParameterMap& parameters : cases) {
      auto w = host.Create<IAudioWavelizer>(L"SoundG711Stereo");
      // A new object for each combination, so null before Initialize is checked every time.
      EXPECT_EQ(w->GetAudioConfig(), nullptr);
      w->Initialize(parameters, CAudioConfig(stream, L"RTP"));
      ASSERT_NE(w->GetAudioConfig(), nullptr);
      EXPECT_EQ(w->GetAudioConfig()->GetFormat(), stream);

      WAVEFORMATEX f;
      // Junk that GetWaveFormat must overwrite, including cbSize, which is expected to be 0.
      std::memset(&f, 0xEE, sizeof f);
      w->GetWaveFormat(&f);
      EXPECT_EQ(f.wFormatTag, 7);
      EXPECT_EQ(f.nChannels, 2);
      EXPECT_EQ(f.nSamplesPerSec, 8000u);
      EXPECT_EQ(f.nAvgBytesPerSec, 16000u);
      EXPECT_EQ(f.nBlockAlign, 2);
      EXPECT_EQ(f.wBitsPerSample, 8);
      EXPECT_EQ(f.cbSize, 0);
      w->GetWaveFormat(nullptr);

      const CTimeStamp before;
      auto out = w->Convert(KestraTest::MakeFrame(g711, kOld));
      ASSERT_TRUE(out);
      EXPECT_EQ(KestraTest::BytesOf(*out), g711);
      EXPECT_TRUE(out->GetBlock()->GetTimeStamp().IsLaterOrEqual(before));

      // The new configuration replaces the one from Initialize and is what the getter returns from
      // then on.
      w->SetAudioConfig(CAudioConfig(L"AAC", L"HTTP"));
      EXPECT_EQ(w->GetAudioConfig()->GetFormat(), L"AAC");
    }
  }
}

}  // namespace

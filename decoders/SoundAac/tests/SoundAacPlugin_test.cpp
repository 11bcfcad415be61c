// SoundAac.so through the test host: AAC made by ffmpeg at test time, framed with ADTS
// headers or with RFC 3640 AU headers, decodes to ffmpeg's own 16-bit decode of the same file
// within 1 LSB; configuration choices, failures and refused blocks.
#include "testhost/TestHost.h"

#include "KestraLib/Decoder.h"
#include "KestraLib/Exception.h"
#include "KestraLib/MediaConfig.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace KestraLib;
using Bytes = std::vector<std::uint8_t>;
using Wavelizer = KestraTest::PluginPtr<IAudioWavelizer>;

// An ADTS file made by ffmpeg's AAC encoder, split into its frames, and ffmpeg's decode of
// the file to 16-bit little-endian PCM.
struct AacClip {
  std::vector<Bytes> frames;
  Bytes pcm;
};

// ffmpeg -f lavfi -i aevalsrc=<two tones per channel>:s=<rate>:d=<seconds> -c:a aac -f adts
AacClip MakeClip(int rate, int channels, double seconds, const std::string& extraDecodeOptions = "") {
  media_test::TempDir dir;
  std::string tones = "0.4*sin(440*2*PI*t)+0.2*sin(1234*2*PI*t)";
  if (channels == 2) tones += "|0.3*sin(660*2*PI*t)+0.1*sin(3000*2*PI*t)";
  media_test::RunOrFail("ffmpeg -nostdin -v error -y -f lavfi -i 'aevalsrc=" + tones + ":s=" + std::to_string(rate) +
                        ":d=" + std::to_string(seconds) + "' -c:a aac -b:a " +
                        std::to_string(channels * 48) + "k -f adts " + dir.File("clip.aac"));
  media_test::RunOrFail("ffmpeg -nostdin -v error -y -i " + dir.File("clip.aac") + " " + extraDecodeOptions +
                        " -f s16le " + dir.File("clip.s16"));
  AacClip clip;
  const Bytes file = media_test::ReadFile(dir.File("clip.aac"));
  clip.pcm = media_test::ReadFile(dir.File("clip.s16"));
  for (std::size_t at = 0; at + 7 <= file.size();) {
    EXPECT_EQ(file[at], 0xFF);
    const std::size_t length = ((file[at + 3] & 3u) << 11) | (file[at + 4] << 3) | (file[at + 5] >> 5);
    if (length < 7 || at + length > file.size()) break;
    clip.frames.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  EXPECT_GE(clip.frames.size(), 4u);
  return clip;
}

// The frame as RTP carries it (RFC 3640, AAC-hbr): AU-headers-length 16, one AU header of a
// 13-bit size and a 3-bit index, then the raw frame.
Bytes Rfc3640(const Bytes& adts) {
  const std::size_t headerLength = (adts[1] & 1) ? 7 : 9;
  const std::size_t size = adts.size() - headerLength;
  Bytes unit = {0x00, 0x10, static_cast<std::uint8_t>(size >> 5), static_cast<std::uint8_t>((size & 31) << 3)};
  unit.insert(unit.end(), adts.begin() + static_cast<std::ptrdiff_t>(headerLength), adts.end());
  return unit;
}

// The same frame with protection absent 0 and a CRC word after the header.
Bytes WithCrc(const Bytes& adts) {
  Bytes out(adts.begin(), adts.begin() + 7);
  out[1] &= 0xFE;
  const std::size_t length = adts.size() + 2;
  out[3] = static_cast<std::uint8_t>((out[3] & 0xFC) | (length >> 11));
  out[4] = static_cast<std::uint8_t>((length >> 3) & 0xFF);
  out[5] = static_cast<std::uint8_t>((out[5] & 0x1F) | ((length & 7) << 5));
  out.push_back(0xC3);
  out.push_back(0x5A);
  out.insert(out.end(), adts.begin() + 7, adts.end());
  return out;
}

const CTimeStamp kOld(2001, 2, 3, 4, 5, 6, 7);

class SoundAac : public testing::Test {
 protected:
  Wavelizer Make(const ParameterMap& parameters, const CAudioConfig& config = CAudioConfig(L"AAC", L"RTP")) {
    Wavelizer w = host.Create<IAudioWavelizer>(L"SoundAac");
    w->Initialize(parameters, config);
    return w;
  }
  // Every block's PCM, joined; counts the blocks that gave none.
  Bytes DecodeAll(IAudioWavelizer& w, const std::vector<Bytes>& blocks, std::size_t* empty = nullptr) {
    Bytes pcm;
    for (const Bytes& block : blocks) {
      auto out = w.Convert(KestraTest::MakeFrame(block, kOld));
      if (!out) {
        if (empty) ++*empty;
        continue;
      }
      const Bytes b = KestraTest::BytesOf(*out);
      pcm.insert(pcm.end(), b.begin(), b.end());
    }
    return pcm;
  }
  KestraTest::CTestHost host;
};

// The largest difference between two 16-bit PCM strings of the same length.
int MaxDifference(const Bytes& a, const Bytes& b) {
  int worst = 0;
  for (std::size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2) {
    const int x = static_cast<std::int16_t>(a[i] | (a[i + 1] << 8));
    const int y = static_cast<std::int16_t>(b[i] | (b[i + 1] << 8));
    worst = std::max(worst, std::abs(x - y));
  }
  return worst;
}

struct StreamCase {
  const char* name;
  int rate;
  int channels;
  bool adts;              // ADTS headers and "ADTSHeaders" "TRUE"; else RFC 3640
  const wchar_t* config;  // the decode parameter "config", or none
  bool waveKeys;          // "WaveSamplesPerSec" and "WaveChannels" given
};

class SoundAacStreams : public SoundAac, public testing::WithParamInterface<StreamCase> {};

TEST_P(SoundAacStreams, DecodeWithinOneLsbOfFfmpeg) {
  const StreamCase& c = GetParam();
  const AacClip clip = MakeClip(c.rate, c.channels, 2.0);
  ParameterMap parameters;
  if (c.adts) parameters[L"ADTSHeaders"] = L"TRUE";
  if (c.waveKeys) {
    parameters[L"WaveSamplesPerSec"] = std::to_wstring(c.rate);
    parameters[L"WaveChannels"] = std::to_wstring(c.channels);
  }
  TextMap decodeParams;
  if (c.config) decodeParams[L"config"] = c.config;
  Wavelizer w = Make(parameters, CAudioConfig(L"AAC", L"RTP", decodeParams));

  std::vector<Bytes> blocks;
  for (const Bytes& frame : clip.frames) blocks.push_back(c.adts ? frame : Rfc3640(frame));
  std::size_t empty = 0;
  const Bytes pcm = DecodeAll(*w, blocks, &empty);
  EXPECT_EQ(empty, 0u);
  ASSERT_EQ(pcm.size(), clip.pcm.size());
  EXPECT_LE(MaxDifference(pcm, clip.pcm), 1);
  EXPECT_GT(MaxDifference(pcm, Bytes(pcm.size())), 3000) << "the clip is not silence";

  WAVEFORMATEX format{};
  w->GetWaveFormat(&format);
  EXPECT_EQ(format.nChannels, c.waveKeys ? c.channels : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Framings, SoundAacStreams,
    testing::Values(StreamCase{"adts_8k_mono", 8000, 1, true, nullptr, false},
                    StreamCase{"adts_44k_stereo", 44100, 2, true, nullptr, true},
                    StreamCase{"adts_44k_mono_1208", 44100, 1, true, nullptr, false},
                    StreamCase{"rfc3640_8k_mono_config", 8000, 1, false, L"1588", false},
                    StreamCase{"rfc3640_44k_stereo_config", 44100, 2, false, L"1210", true},
                    StreamCase{"rfc3640_44k_stereo_from_wave_keys", 44100, 2, false, nullptr, true},
                    StreamCase{"rfc3640_16k_mono_1408", 16000, 1, false, L"", true},
                    StreamCase{"rfc3640_8k_stereo_1590", 8000, 2, false, nullptr, true},
                    StreamCase{"rfc3640_8k_mono_defaults", 8000, 1, false, nullptr, false}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// The PCM keeps the configured channel count: a stereo stream reported as mono is mixed down,
// a mono stream reported as stereo is copied to both channels.
TEST_F(SoundAac, PcmHasTheReportedChannelCount) {
  const AacClip stereo = MakeClip(44100, 2, 1.0, "-ac 1");
  Wavelizer mono = Make({{L"ADTSHeaders", L"true"}, {L"WaveSamplesPerSec", L"44100"}});
  const Bytes mixed = DecodeAll(*mono, stereo.frames);
  ASSERT_EQ(mixed.size(), stereo.pcm.size());
  EXPECT_LE(MaxDifference(mixed, stereo.pcm), 1);

  const AacClip clip = MakeClip(8000, 1, 1.0);
  Wavelizer two = Make({{L"ADTSHeaders", L"true"}, {L"WaveChannels", L"2"}});
  const Bytes doubled = DecodeAll(*two, clip.frames);
  ASSERT_EQ(doubled.size(), 2 * clip.pcm.size());
  Bytes left;
  for (std::size_t i = 0; i + 3 < doubled.size(); i += 4) {
    EXPECT_EQ(doubled[i], doubled[i + 2]);
    EXPECT_EQ(doubled[i + 1], doubled[i + 3]);
    left.push_back(doubled[i]);
    left.push_back(doubled[i + 1]);
  }
  EXPECT_LE(MaxDifference(left, clip.pcm), 1);
}

// With protection absent 0 the header is 9 bytes; with 1 it is 7; without a sync word the
// first 4 bytes go. All three forms of a frame give the same PCM.
TEST_F(SoundAac, HeaderLengthsByFraming) {
  const AacClip clip = MakeClip(8000, 1, 1.0);
  std::vector<Bytes> crc, rtp;
  for (const Bytes& f : clip.frames) {
    crc.push_back(WithCrc(f));
    rtp.push_back(Rfc3640(f));
  }
  Wavelizer a = Make({{L"ADTSHeaders", L"TRUE"}});
  Wavelizer b = Make({{L"ADTSHeaders", L"TRUE"}});
  Wavelizer r = Make({});
  const Bytes plain = DecodeAll(*a, clip.frames);
  EXPECT_EQ(DecodeAll(*b, crc), plain);
  EXPECT_EQ(DecodeAll(*r, rtp), plain);
}

TEST_F(SoundAac, PcmIsStampedAtConversion) {
  const AacClip clip = MakeClip(8000, 1, 0.5);
  Wavelizer w = Make({{L"ADTSHeaders", L"TRUE"}});
  const CTimeStamp before;
  auto out = w->Convert(KestraTest::MakeFrame(clip.frames[0], kOld));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->GetBlock()->GetTimeStamp().IsLaterOrEqual(before));
  EXPECT_TRUE(CTimeStamp().IsLaterOrEqual(out->GetBlock()->GetTimeStamp()));
}

TEST_F(SoundAac, ReportedWaveFormat) {
  {
    Wavelizer w = Make({});
    WAVEFORMATEX f;
    std::memset(&f, 0xEE, sizeof f);
    w->GetWaveFormat(&f);
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nBlockAlign, 2);
    EXPECT_EQ(f.nAvgBytesPerSec, 32000u);
    EXPECT_EQ(f.cbSize, 0);
    w->GetWaveFormat(nullptr);  // ignored
  }
  Wavelizer w = Make({{L"WaveFormatTag", L"0x10001"}, {L"WaveChannels", L"02"}, {L"WaveSamplesPerSec", L"0xAC44"},
                      {L"WaveBitsPerSample", L"16"}, {L"WaveBlockAlign", L"4"}, {L"WaveAvgBytesPerSec", L"176400"},
                      {L"WaveSize", L"0"}});
  WAVEFORMATEX f{};
  w->GetWaveFormat(&f);
  EXPECT_EQ(f.wFormatTag, 1);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nSamplesPerSec, 44100u);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
}

TEST_F(SoundAac, FormatOtherThanAac) {
  Wavelizer w = host.Create<IAudioWavelizer>(L"SoundAac");
  EXPECT_EQ(w->GetAudioConfig(), nullptr);
  w->Initialize({{L"ADTSHeaders", L"true"}, {L"WaveChannels", L"2"}}, CAudioConfig(L"AAC", L"RTP"));
  try {
    w->Initialize({{L"WaveChannels", L"1"}}, CAudioConfig(L"aac", L"RTP"));
    FAIL() << "no exception";
  } catch (const CException_UserDataError& e) {
    EXPECT_STREQ(e.GetWideMessage(), L"audio type is not aac.");
    EXPECT_EQ(e.GetLine(), 58);
    EXPECT_STREQ(e.GetRevision(), "$Rev: 286 $");
  }
  // The configuration is stored; the ADTS flag and the PCM format are not changed.
  ASSERT_NE(w->GetAudioConfig(), nullptr);
  EXPECT_EQ(w->GetAudioConfig()->GetFormat(), L"aac");
  WAVEFORMATEX f{};
  w->GetWaveFormat(&f);
  EXPECT_EQ(f.nChannels, 2);

  const AacClip clip = MakeClip(8000, 1, 0.5);
  try {
    w->Convert(KestraTest::MakeFrame(clip.frames[0], kOld));
    FAIL() << "no exception";
  } catch (const CException_UserDataError& e) {
    EXPECT_STREQ(e.GetWideMessage(), L"audio type is not aac.");
    EXPECT_EQ(e.GetLine(), 142);
  }
  // Back to AAC: the ADTS flag still holds.
  w->SetAudioConfig(CAudioConfig(L"AAC", L"RTP"));
  EXPECT_TRUE(w->Convert(KestraTest::MakeFrame(clip.frames[0], kOld)));
}

// With "ADTSHeaders" the first block must carry the header; until one does, no decoder is
// kept and each block is tried again.
TEST_F(SoundAac, AdtsHeaderNotFound) {
  const AacClip clip = MakeClip(8000, 1, 0.5);
  Wavelizer w = Make({{L"ADTSHeaders", L"True"}});
  for (const Bytes& bad : {Rfc3640(clip.frames[0]), Bytes(clip.frames[0].begin(), clip.frames[0].begin() + 5)}) {
    try {
      w->Convert(KestraTest::MakeFrame(bad, kOld));
      FAIL() << "no exception";
    } catch (const CException_UserDataError& e) {
      EXPECT_STREQ(e.GetWideMessage(), L"ADTS Header is not found.");
      EXPECT_EQ(e.GetLine(), 172);
    }
  }
  EXPECT_TRUE(w->Convert(KestraTest::MakeFrame(clip.frames[0], kOld)));
}

// Blocks whose headers do not fit them give no PCM and leave the decoder as it was; nothing
// is read outside a block (the frames are exact-size heap blocks, checked under ASan).
TEST_F(SoundAac, RefusedBlocksLeaveTheDecoder) {
  const AacClip clip = MakeClip(8000, 1, 0.5);
  const Bytes& f = clip.frames[1];
  const Bytes rtp = Rfc3640(f);
  Bytes longerFrame = f;  // frame length one byte past the block
  const std::size_t length = f.size() + 1;
  longerFrame[3] = static_cast<std::uint8_t>((longerFrame[3] & 0xFC) | (length >> 11));
  longerFrame[4] = static_cast<std::uint8_t>((length >> 3) & 0xFF);
  longerFrame[5] = static_cast<std::uint8_t>((longerFrame[5] & 0x1F) | ((length & 7) << 5));
  Bytes shortFrame = f;  // frame length no longer than its header
  shortFrame[3] &= 0xFC;
  shortFrame[4] = 0;
  shortFrame[5] = static_cast<std::uint8_t>((shortFrame[5] & 0x1F) | (7 << 5));
  Bytes auPastBlock = rtp;  // AU size one byte past the block
  const std::size_t au = rtp.size() - 4 + 1;
  auPastBlock[2] = static_cast<std::uint8_t>(au >> 5);
  auPastBlock[3] = static_cast<std::uint8_t>((au & 31) << 3);
  Bytes headersPastBlock = {0x01, 0x00, 0x00, 0x08, 0x00};  // 256 bits of AU headers in 5 bytes

  const std::vector<Bytes> refused = {
      Bytes{},          Bytes{0x00},      Bytes{0x00, 0x10}, Bytes{0x00, 0x10, 0x00},
      Bytes{0xFF, 0xF1}, Bytes(f.begin(), f.begin() + 6),     Bytes(f.begin(), f.begin() + 7),
      Bytes(f.begin(), f.end() - 1),      longerFrame,        shortFrame,
      auPastBlock,      headersPastBlock, Bytes{0x00, 0x10, 0x00, 0x00}};

  for (bool rtpFraming : {false, true}) {
    ParameterMap parameters;
    if (!rtpFraming) parameters[L"ADTSHeaders"] = L"TRUE";
    Wavelizer w = Make(parameters);
    // A good first block fixes the decoder configuration.
    ASSERT_TRUE(w->Convert(KestraTest::MakeFrame(rtpFraming ? Rfc3640(clip.frames[0]) : clip.frames[0], kOld)));
    for (std::size_t i = 0; i < refused.size(); ++i)
      EXPECT_FALSE(w->Convert(KestraTest::MakeFrame(refused[i], kOld))) << "block " << i;
    // Bytes the decoder cannot decode give nothing either.
    Bytes garbage = rtp;
    for (std::size_t i = 4; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37);
    w->Convert(KestraTest::MakeFrame(garbage, kOld));
    // The decoder goes on with the next good frame.
    auto out = w->Convert(KestraTest::MakeFrame(rtpFraming ? rtp : f, kOld));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetBlock()->GetSize(), 2048u);
  }
}

// A new configuration drops the decoder: the next block fixes a new one from the new
// configuration's "config" (a mono decoder kept on would not decode the stereo stream).
TEST_F(SoundAac, SetAudioConfigBuildsANewDecoder) {
  const AacClip mono = MakeClip(8000, 1, 0.5);
  const AacClip stereo = MakeClip(8000, 2, 0.5);
  Wavelizer w = Make({{L"WaveChannels", L"2"}}, CAudioConfig(L"AAC", L"RTP", {{L"config", L"1588"}}));
  ASSERT_TRUE(w->Convert(KestraTest::MakeFrame(Rfc3640(mono.frames[0]), kOld)));
  w->SetAudioConfig(CAudioConfig(L"AAC", L"RTP", {{L"config", L"1590"}}));
  EXPECT_EQ(w->GetAudioConfig()->GetFormat(), L"AAC");
  Bytes pcm;
  for (const Bytes& f : stereo.frames) {
    auto out = w->Convert(KestraTest::MakeFrame(Rfc3640(f), kOld));
    ASSERT_TRUE(out);
    const Bytes b = KestraTest::BytesOf(*out);
    pcm.insert(pcm.end(), b.begin(), b.end());
  }
  ASSERT_EQ(pcm.size(), stereo.pcm.size());
  EXPECT_LE(MaxDifference(pcm, stereo.pcm), 1);
}

}  // namespace

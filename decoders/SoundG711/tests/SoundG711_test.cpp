// SoundG711.so through the test host: G.711 passed through with the wave formats of the
// format names, G.726 at 32 kbit/s decoded and encoded with one codec state per object, and
// checked against spandsp's coder on the same stream.
#include "WaveFormatFromMime.h"
#include "testhost/TestHost.h"

#include "KestraLib/Decoder.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/MediaConfig.h"
#include "spandsp_peer/SpandspG726.h"
#include "spandsp_peer/TestSignal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace KestraLib;
using Bytes = std::vector<std::uint8_t>;
using KestraTest::CSpandspG726;

// A plain copy of a wave format that the tests can compare and print. It is filled by position, so
// Of and the table literals must keep this member order; swapping blockAlign and bits would still
// compile.
struct Format {
  std::uint16_t tag, channels;
  std::uint32_t rate, bytesPerSecond;
  std::uint16_t blockAlign, bits, extra;
};

Format Of(const WAVEFORMATEX& f) {
  return {f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.nAvgBytesPerSec, f.nBlockAlign, f.wBitsPerSample, f.cbSize};
}

// EXPECT_EQ needs this operator; all seven fields take part, so a stray value in one of them fails
// the comparison.
bool operator==(const Format& a, const Format& b) {
  return a.tag == b.tag && a.channels == b.channels && a.rate == b.rate && a.bytesPerSecond == b.bytesPerSecond &&
         a.blockAlign == b.blockAlign && a.bits == b.bits && a.extra == b.extra;
}

// Lets a failed EXPECT_EQ show named fields instead of a dump of raw bytes.
std::ostream& operator<<(std::ostream& out, const Format& f) {
  return out << "{tag " << f.tag << ", channels " << f.channels << ", rate " << f.rate << ", bytes/s " << f.bytesPerSecond
             << ", align " << f.blockAlign << ", bits " << f.bits << ", extra " << f.extra << "}";
}

// One 8-bit channel at 8000 Hz, hence 8000 bytes per second. It is the answer for the two mu-law
// names and also what the plugin reports when no parameter decides otherwise.
constexpr Format kMuLaw = {7, 1, 8000, 8000, 1, 8, 0};
// The answer for a name that is given but not known, as opposed to kMuLaw for no name at all.
constexpr Format kZero = {0, 0, 0, 0, 0, 0, 0};

// Runs through the known names and then near misses that differ in case or by a trailing blank,
// which must not match.
TEST(WaveFormatFromMime, Table) {
  struct Case {
    const wchar_t* name;
    bool known;
    Format format;
  } cases[] = {
      {L"audio/basic", true, kMuLaw},
      {L"audio/PCMU", true, kMuLaw},
      {L"audio/16kadpcm", true, {2, 1, 8000, 2000, 1, 2, 0}},
      {L"audio/24kadpcm", true, {2, 1, 8000, 3000, 1, 3, 0}},
      {L"audio/32kadpcm", true, {2, 1, 8000, 4000, 1, 4, 0}},
      {L"audio/g726", true, {2, 1, 8000, 4000, 1, 4, 0}},
      {L"audio/g726-mixed", true, {2, 1, 8000, 4000, 1, 4, 0}},
      {L"audio/40kadpcm", true, {2, 1, 8000, 5000, 5, 5, 0}},
      {L"audio/x-8000x16pcm", true, {1, 1, 8000, 16000, 2, 16, 0}},
      {L"audio/wave", true, {1, 1, 8000, 16000, 2, 16, 0}},
      {L"audio/x-16000x16pcm", true, {1, 1, 16000, 32000, 2, 16, 0}},
      {L"audio/pcmu", false, kZero},  // exact comparison
      {L"Audio/basic", false, kZero},
      {L"audio/basic ", false, kZero},
      {L"audio/G726", false, kZero},
      {L"", false, kZero},
  };
  for (const auto& c : cases) {
    WAVEFORMATEX f;
    // The filler makes a field that was not written read as 0xEEEE or 0xEEEEEEEE, so the all-zero
    // expectation proves that a miss clears the structure.
    std::memset(&f, 0xEE, sizeof f);
    EXPECT_EQ(MyCamera::WaveFormatFromMime(c.name, &f), c.known) << c.name;
    EXPECT_EQ(Of(f), c.format) << c.name;
  }
}

// An input time far in the past: a conversion that carried it over to its output, instead of
// stamping anew, would fail the comparisons with a time taken just before the call.
const CTimeStamp kOld(2001, 2, 3, 4, 5, 6, 7);

// Gives each test a host of its own and helpers that create a plugin object and initialize it in
// one go. Conversion state belongs to the object, so tests call a helper again when they need a
// coder in its starting state.
class SoundG711 : public testing::Test {
 protected:
  // The default stream format selects the pass-through; decoding needs L"G726" given explicitly.
  KestraTest::PluginPtr<IAudioWavelizer> Wavelizer(const ParameterMap& parameters, const wchar_t* format = L"G711") {
    auto w = host.Create<IAudioWavelizer>(L"SoundG711");
    w->Initialize(parameters, CAudioConfig(format, L"RTP"));
    return w;
  }
  // Unlike the helper above, this one defaults to G.726, so a call with no format yields an
  // encoder.
  KestraTest::PluginPtr<IAudioOutWavelizer> OutWavelizer(const ParameterMap& parameters, const wchar_t* format = L"G726") {
    auto w = host.Create<IAudioOutWavelizer>(L"SoundG711");
    w->Initialize(parameters, CAudioOutConfig(format, L"RTP"));
    return w;
  }
  // Prefilled with junk, so a field that GetWaveFormat leaves unwritten shows up in the
  // comparison.
  static Format WaveFormatOf(IAudioWavelizer& w) {
    WAVEFORMATEX f;
    std::memset(&f, 0xEE, sizeof f);
    w.GetWaveFormat(&f);
    return Of(f);
  }
  // A fixture member outlives the test body, so the plugin pointers held there as locals are
  // released before the host goes away.
  KestraTest::CTestHost host;
};

// Pins the order of precedence: a non-empty "format" name decides alone, even when it is unknown;
// otherwise the Wave keys count if WaveFormatTag is non-zero; otherwise the answer is mu-law.
TEST_F(SoundG711, WaveFormatByParameters) {
  // The values mix the integer notations on purpose: 0x3E80 is 16000, 020 is octal for 16, and
  // 0x10002 keeps its low 16 bits, giving 2 extra bytes.
  const ParameterMap waveKeys = {{L"WaveFormatTag", L"1"},           {L"WaveChannels", L"2"},
                                 {L"WaveSamplesPerSec", L"0x3E80"},  {L"WaveBitsPerSample", L"020"},
                                 {L"WaveBlockAlign", L"4"},          {L"WaveAvgBytesPerSec", L"64000"},
                                 {L"WaveSize", L"0x10002"}};
  // Both sources at once, with different channel counts and block aligns, so the result tells
  // which one was used.
  ParameterMap nameAndKeys = waveKeys;
  nameAndKeys[L"format"] = L"audio/x-16000x16pcm";
  struct Case {
    const char* what;
    ParameterMap parameters;
    Format format;
  } cases[] = {
      {"nothing given: mu-law", {}, kMuLaw},
      {"a PCM name", {{L"format", L"audio/x-16000x16pcm"}}, {1, 1, 16000, 32000, 2, 16, 0}},
      {"an unknown name", {{L"format", L"audio/unknown"}}, kZero},
      {"the Wave keys", waveKeys, {1, 2, 16000, 64000, 4, 16, 2}},
      {"the name before the Wave keys", nameAndKeys, {1, 1, 16000, 32000, 2, 16, 0}},
      {"Wave keys without the tag are not read", {{L"WaveChannels", L"2"}, {L"WaveSamplesPerSec", L"16000"}}, kMuLaw},
      {"a tag of 0 is no wave format", {{L"WaveFormatTag", L"0"}, {L"WaveChannels", L"2"}}, kMuLaw},
      {"only the tag", {{L"WaveFormatTag", L"6"}}, {6, 0, 0, 0, 0, 0, 0}},
      {"an empty name counts as none", {{L"format", L""}, {L"WaveFormatTag", L"0x7"}}, {7, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto w = Wavelizer(c.parameters);
    EXPECT_EQ(WaveFormatOf(*w), c.format) << c.what;
  }
  auto w = Wavelizer({});
  w->GetWaveFormat(nullptr);  // ignored
}

// Anything but the stream format "G726" passes through as one copy, stamped now.
TEST_F(SoundG711, PassesThroughByteForByte) {
  Bytes g711(160);
  // The factor 7 is odd, so the 160 values are all different modulo 256 and a lost, repeated or
  // moved byte shows.
  for (std::size_t i = 0; i < g711.size(); ++i) g711[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // Besides real pass-through formats the list holds near misses of "G726": lower case, a trailing
  // blank and an empty name. None of them may start the decoder.
  for (const wchar_t* format : {L"G711", L"PCMU", L"g726", L"G726 ", L""}) {
    auto w = Wavelizer({}, format);
    const CTimeStamp before;
    // Repeated calls on one object show that the pass-through carries nothing over from block to
    // block.
    for (int k = 0; k < 3; ++k) {
      auto out = w->Convert(KestraTest::MakeFrame(g711, kOld));
      ASSERT_TRUE(out);
      EXPECT_EQ(KestraTest::BytesOf(*out), g711);
      EXPECT_TRUE(out->GetBlock()->GetTimeStamp().IsLaterOrEqual(before));
    }
    // Empty input gives an empty block, not a null result, so callers can tell it from a failure.
    auto empty = w->Convert(KestraTest::MakeFrame({}, kOld));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetBlock()->GetSize(), 0u);
    EXPECT_EQ(WaveFormatOf(*w), kMuLaw);
  }
}

// G.726 blocks decode with one state across blocks: two bytes of PCM per code word, the same
// as spandsp's decoder on the whole stream.
TEST_F(SoundG711, DecodesG726AcrossBlocks) {
  const Bytes pcm = KestraTest::ChirpWithNoise(2.0, 0.5);
  // Code size, coding and packing must agree with the plugin's coder. With the other packing the
  // two 4-bit codes in each byte would change places and the streams could not match.
  CSpandspG726 encoder(4, CSpandspG726::Coding::Linear, CSpandspG726::Packing::LsbFirst);
  const Bytes codes = encoder.Encode(pcm.data(), pcm.size());
  CSpandspG726 decoder(4, CSpandspG726::Coding::Linear, CSpandspG726::Packing::LsbFirst);
  // The reference is spandsp's decoding of the same codes, not the original PCM, because G.726 is
  // lossy and never returns its exact input.
  const Bytes expected = decoder.Decode(codes.data(), codes.size());

  auto w = Wavelizer({}, L"G726");
  Bytes decoded;
  const CTimeStamp before;
  for (std::size_t at = 0; at < codes.size();) {
    // The size depends on the position: 1 byte at 0, 2 at 1, 4 at 3, and so on up to 97. It is at
    // least 1, so the loop ends, and the uneven cuts exercise many block boundaries.
    const std::size_t n = std::min<std::size_t>(codes.size() - at, 1 + at % 97);  // blocks of varied size
    auto out = w->Convert(KestraTest::MakeFrame(Bytes(codes.begin() + static_cast<std::ptrdiff_t>(at),
                                                      codes.begin() + static_cast<std::ptrdiff_t>(at + n)), kOld));
    ASSERT_TRUE(out);
    // A byte holds two 4-bit codes and each code becomes one 16-bit sample, so n bytes give 2 * n
    // samples or 4 * n bytes.
    ASSERT_EQ(out->GetBlock()->GetSize(), 4 * n);
    EXPECT_TRUE(out->GetBlock()->GetTimeStamp().IsLaterOrEqual(before));
    const Bytes b = KestraTest::BytesOf(*out);
    decoded.insert(decoded.end(), b.begin(), b.end());
    at += n;
  }
  // Equality over the whole stream shows the state survives block boundaries; a decoder reset for
  // each block would drift away from the reference.
  EXPECT_EQ(decoded, expected);

  // A second object starts from the reset state although the first has consumed the whole stream,
  // so 40 code bytes must reproduce the first 160 bytes of the reference.
  auto fresh = Wavelizer({}, L"G726");
  auto forty = fresh->Convert(KestraTest::MakeFrame(Bytes(codes.begin(), codes.begin() + 40), kOld));
  ASSERT_TRUE(forty);
  EXPECT_EQ(forty->GetBlock()->GetSize(), 160u);  // 80 samples
  EXPECT_EQ(KestraTest::BytesOf(*forty), Bytes(expected.begin(), expected.begin() + 160));
}

// A later configuration is stored but does not change the conversion Initialize chose.
TEST_F(SoundG711, SetAudioConfigKeepsTheConversion) {
  auto w = host.Create<IAudioWavelizer>(L"SoundG711");
  // There is no configuration until Initialize stores one, so callers must expect null here.
  EXPECT_EQ(w->GetAudioConfig(), nullptr);
  w->Initialize({}, CAudioConfig(L"G726", L"RTP"));
  ASSERT_NE(w->GetAudioConfig(), nullptr);
  w->SetAudioConfig(CAudioConfig(L"G711", L"HTTP"));
  EXPECT_EQ(w->GetAudioConfig()->GetFormat(), L"G711");
  // The size alone tells the two conversions apart: 10 code bytes decode to 20 samples or 40
  // bytes, while a switch to pass-through would return 10.
  auto out = w->Convert(KestraTest::MakeFrame(Bytes(10, 0x21), kOld));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->GetBlock()->GetSize(), 40u);
}

// Talk-back: 16-bit PCM encodes to G.726 with one state across blocks, as spandsp's encoder
// does on the whole stream.
TEST_F(SoundG711, EncodesG726AcrossBlocks) {
  const Bytes pcm = KestraTest::ChirpWithNoise(2.0, 0.9);
  CSpandspG726 encoder(4, CSpandspG726::Coding::Linear, CSpandspG726::Packing::LsbFirst);
  // Encoded in one call, so the reference has no block boundaries that could hide a lost state.
  const Bytes expected = encoder.Encode(pcm.data(), pcm.size());

  auto w = OutWavelizer({});
  Bytes codes;
  const CTimeStamp before;
  for (std::size_t at = 0; at < pcm.size();) {
    // A multiple of 4 bytes keeps both samples of an output byte in one block: 4 bytes at position
    // 0, then 20 at 4 and 100 at 24. Cutting inside a pair would drop samples, as the test of
    // whole pairs shows.
    const std::size_t n = std::min<std::size_t>(pcm.size() - at, 4 * (1 + at % 101));
    auto out = w->Convert(KestraTest::MakeBlock(Bytes(pcm.begin() + static_cast<std::ptrdiff_t>(at),
                                                      pcm.begin() + static_cast<std::ptrdiff_t>(at + n)), kOld));
    ASSERT_TRUE(out);
    // Four bytes of PCM are two samples, which become two 4-bit codes packed in one byte.
    ASSERT_EQ(out->GetBlock()->GetSize(), n / 4);
    EXPECT_TRUE(out->GetBlock()->GetTimeStamp().IsLaterOrEqual(before));
    const Bytes b = KestraTest::BytesOf(*out);
    codes.insert(codes.end(), b.begin(), b.end());
    at += n;
  }
  EXPECT_EQ(codes, expected);

  // A new encoder must match the start of the stream: 320 bytes of PCM are 160 samples, so 80
  // bytes of codes.
  auto fresh = OutWavelizer({});
  auto eighty = fresh->Convert(KestraTest::MakeBlock(Bytes(pcm.begin(), pcm.begin() + 320), kOld));
  ASSERT_TRUE(eighty);
  EXPECT_EQ(KestraTest::BytesOf(*eighty), Bytes(expected.begin(), expected.begin() + 80));
}

// A block that is no whole number of sample pairs: the bytes after the last pair are
// dropped and nothing is written past the output (exact-size blocks, checked under ASan).
TEST_F(SoundG711, EncodesWholePairsOfSamplesOnly) {
  const Bytes pcm = KestraTest::ChirpWithNoise(0.1, 0.5);
  // Covers each remainder modulo 4 several times. Below 4 bytes the output is an empty block; 7
  // bytes give one code byte and drop three.
  for (std::size_t n = 0; n <= 13; ++n) {
    auto w = OutWavelizer({});
    // A second encoder in the same starting state, fed only the whole pairs, shows what the first
    // must produce.
    auto reference = OutWavelizer({});
    auto out = w->Convert(KestraTest::MakeBlock(Bytes(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(n)), kOld));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->GetBlock()->GetSize(), n / 4) << n;
    // Integer division rounds down to whole pairs: 13 / 4 * 4 = 12.
    auto whole = reference->Convert(KestraTest::MakeBlock(Bytes(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(n / 4 * 4)), kOld));
    EXPECT_EQ(KestraTest::BytesOf(*out), KestraTest::BytesOf(*whole)) << n;
    // The dropped samples did not reach the codec state: the next block continues alike.
    const Bytes next(pcm.begin() + 40, pcm.begin() + 80);
    EXPECT_EQ(KestraTest::BytesOf(*w->Convert(KestraTest::MakeBlock(next, kOld))),
              KestraTest::BytesOf(*reference->Convert(KestraTest::MakeBlock(next, kOld))))
        << n;
  }
}

TEST_F(SoundG711, OutWavelizerPassThroughFormatAndConfig) {
  Bytes pcm(320);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 13);
  // Lower case "g726" must be passed through here too; encoding would shrink the 320 bytes to 80.
  for (const wchar_t* format : {L"G711", L"g726"}) {
    auto w = OutWavelizer({}, format);
    auto out = w->Convert(KestraTest::MakeBlock(pcm, kOld));
    ASSERT_TRUE(out);
    EXPECT_EQ(KestraTest::BytesOf(*out), pcm);
  }
  auto w = host.Create<IAudioOutWavelizer>(L"SoundG711");
  w->Initialize({}, CAudioOutConfig(L"G726", L"RTP"));
  EXPECT_EQ(w->GetAudioConfig(), nullptr);  // Initialize keeps none
  // Only this call stores a configuration for the out-wavelizer, unlike the wavelizer, where
  // Initialize does so as well.
  w->SetAudioConfig(CAudioOutConfig(L"G711", L"HTTP"));
  ASSERT_NE(w->GetAudioConfig(), nullptr);
  EXPECT_EQ(w->GetAudioConfig()->GetTransport(), L"HTTP");

  // The same precedence as for the wavelizer: the PCM name wins over tag 7, and an unknown name
  // gives zeros rather than the mu-law default.
  struct Case {
    ParameterMap parameters;
    Format format;
  } cases[] = {
      {{}, kMuLaw},
      {{{L"format", L"audio/g726"}}, {2, 1, 8000, 4000, 1, 4, 0}},
      {{{L"format", L"audio/x-8000x16pcm"}, {L"WaveFormatTag", L"7"}}, {1, 1, 8000, 16000, 2, 16, 0}},
      {{{L"format", L"none"}}, kZero},
  };
  for (const auto& c : cases) {
    auto o = OutWavelizer(c.parameters);
    WAVEFORMATEX f;
    std::memset(&f, 0xEE, sizeof f);
    o->GetWaveFormat(&f);
    EXPECT_EQ(Of(f), c.format);
  }
}

}  // namespace

/*
 * Checks the picture, still-image and audio configurations in three ways: built from prefixed text
 * keys, constructed directly, and written back to keys. Tables pair an input map with the
 * configuration expected or with the error, down to its source line, and one shared function runs
 * them for the three types. The writer tests fix the exact keys. The round-trip tests then
 * generate many combinations and require an equal object after writing and reading, while the
 * combinations that cannot survive have a test of their own, so that the losses stay deliberate
 * and visible.
 */
#include "KestraLib/MediaConfig.h"

#include "KestraLib/Exception.h"
#include "KestraLib/KeyValueList.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using KestraLib::CAudioConfig;
using KestraLib::CImageConfig;
using KestraLib::CMotionConfig;
using KestraLib::TextMap;

// What a builder call must give: a configuration, a user-data error at a line, or Boost's
// bad lexical cast.
template <typename Config>
struct BuildCase {
  const char* name;
  TextMap map;
  std::function<Config()> expected;  // empty: the build fails
  // The message and line are compared only for rows that have neither an expected configuration
  // nor badCast set.
  std::wstring error = L"";
  int line = 0;
  bool badCast = false;
};

// Runs one row. An expected configuration is looked at first, then badCast, and what remains must
// be a user-data error whose message, line, file and revision all match. The type under test
// supplies its own FromPrefixedKeys, so the three tables can share this function.
template <typename Config>
void CheckBuild(const BuildCase<Config>& c, const std::wstring& prefix, const char* source) {
  // Adds the row's name to the failures reported below, which would otherwise all point to the
  // same lines.
  SCOPED_TRACE(c.name);
  if (c.expected) {
    const Config built = Config::FromPrefixedKeys(prefix, c.map);
    EXPECT_TRUE(built == c.expected());
    return;
  }
  if (c.badCast) {
    EXPECT_THROW(Config::FromPrefixedKeys(prefix, c.map), boost::bad_lexical_cast);
    return;
  }
  try {
    Config::FromPrefixedKeys(prefix, c.map);
    ADD_FAILURE() << "no error";
  } catch (const KestraLib::CException_UserDataError& e) {
    EXPECT_EQ(std::wstring(e.GetWideMessage()), c.error);
    EXPECT_EQ(e.GetLine(), c.line);
    EXPECT_STREQ(e.GetFile(), source);
    EXPECT_STREQ(e.GetRevision(), "$Rev: 1966 $");
  }
}

const std::wstring P = L"Video_";

// Puts the prefix in front of each key so that the rows can be written with the bare names.
TextMap M(std::initializer_list<std::pair<const std::wstring, std::wstring>> entries) {
  TextMap map;
  for (const auto& [key, value] : entries) map[P + key] = value;
  return map;
}

const std::wstring kBadFt = L"Bad FormatTransport format.";
// The still-image builder reports a bad resolution with the same text, including the word Motion,
// so both tables use this constant.
const std::wstring kBadRes = L"Bad Motion_Resolution format.";
const std::wstring kBadFps = L"Bad Fps format.";

// Format and transport come first. Without both of them the builder returns an empty configuration
// before it looks at anything else, which is why a lone format with an unreadable resolution does
// not fail. Once they are known, a resolution is parsed even if it is dropped later, so a bad one
// is still an error next to a quality of 95000.
TEST(MotionConfigBuilder, FollowsTheTableOfKeysGiven) {
  // Quality decides about the resolution. Up to and including 90000 it needs one, and without it
  // the build fails; from 90001 on, a resolution that was given is dropped. The lines expected for
  // a bad rate differ, 83, 125 and 162, because the rate is parsed at a different place depending
  // on whether it comes with a quality, with a resolution alone, or by itself. Numbers of the
  // right shape that do not fit an int, such as a width of 99999999999, give Boost's exception
  // instead of a user-data error.
  const std::vector<BuildCase<CMotionConfig>> cases = {
      {"FormatAndTransport", M({{L"Format", L"H264"}, {L"Transport", L"Rtp"}}),
       [] { return CMotionConfig(L"H264", L"Rtp"); }},
      {"FormatTransportDash", M({{L"FormatTransport", L"H264-Rtp"}}), [] { return CMotionConfig(L"H264", L"Rtp"); }},
      {"FormatTransportWinsOverThePair",
       M({{L"FormatTransport", L"Mpeg4_Http"}, {L"Format", L"H264"}, {L"Transport", L"Rtp"}}),
       [] { return CMotionConfig(L"Mpeg4", L"Http"); }},
      {"DigitIsTheSeparator", M({{L"FormatTransport", L"H2641Rtp"}}), [] { return CMotionConfig(L"H264", L"Rtp"); }},
      {"LastDigitBeforeLetters", M({{L"FormatTransport", L"H264Rtp"}}), [] { return CMotionConfig(L"H26", L"Rtp"); }},
      {"DigitsOnlyTail", M({{L"FormatTransport", L"H264"}}), [] { return CMotionConfig(L"H2", L"4"); }},
      {"NoSeparator", M({{L"FormatTransport", L"Jpeg"}}), nullptr, kBadFt, 246},
      {"EmptyTransport", M({{L"FormatTransport", L"H264-"}}), nullptr, kBadFt, 246},
      {"TwoSeparators", M({{L"FormatTransport", L"H264--Rtp"}}), nullptr, kBadFt, 246},
      {"NothingGivesEmpty", M({}), [] { return CMotionConfig(); }},
      {"FormatAloneStopsBeforeABadResolution", M({{L"Format", L"H264"}, {L"Resolution", L"bad"}}),
       [] { return CMotionConfig(); }},
      {"ResolutionOnly", M({{L"FormatTransport", L"H264-Rtp"}, {L"Resolution", L"640x480"}}),
       [] { return CMotionConfig(CMotionConfig(L"H264", L"Rtp"), 640, 480); }},
      {"ResolutionAndFps", M({{L"FormatTransport", L"H264-Rtp"}, {L"Resolution", L"640*480"}, {L"Fps", L"29.97"}}),
       [] { return CMotionConfig(L"H264", L"Rtp", L"29.97", 640, 480); }},
      {"ResolutionFpsQuality",
       M({{L"FormatTransport", L"H264-Rtp"}, {L"Resolution", L"640x480"}, {L"Fps", L"30"}, {L"Quality", L"50"}}),
       [] { return CMotionConfig(L"H264", L"Rtp", L"30", 50, 640, 480); }},
      {"ResolutionQuality", M({{L"FormatTransport", L"H264-Rtp"}, {L"Resolution", L"640x480"}, {L"Quality", L"90000"}}),
       [] { return CMotionConfig(L"H264", L"Rtp", 90000, 640, 480); }},
      {"HighQualityDropsTheResolution",
       M({{L"FormatTransport", L"H264-Rtp"}, {L"Resolution", L"640x480"}, {L"Quality", L"95000"}}),
       [] { return CMotionConfig(L"H264", L"Rtp", 95000, 0, 0); }},
      {"HighQualityWithFpsDropsTheResolution",
       M({{L"FormatTransport", L"H264-Rtp"}, {L"Resolution", L"640x480"}, {L"Quality", L"95000"}, {L"Fps", L"5"}}),
       [] { return CMotionConfig(L"H264", L"Rtp", L"5", 95000, 0, 0); }},
      {"LowQualityNeedsAResolution", M({{L"FormatTransport", L"H264-Rtp"}, {L"Quality", L"50"}}), nullptr,
       L"No Motion_Quality, Motion_Resolution.", 358},
      {"QualityAtThresholdNeedsAResolution", M({{L"FormatTransport", L"H264-Rtp"}, {L"Quality", L"90000"}, {L"Fps", L"5"}}),
       nullptr, L"No Motion_Quality, Motion_Resolution.", 358},
      {"QualityAboveThresholdWithoutResolution", M({{L"FormatTransport", L"H264-Rtp"}, {L"Quality", L"90001"}}),
       [] { return CMotionConfig(L"H264", L"Rtp", 90001, 0, 0); }},
      {"FpsAboveThresholdWithoutResolution",
       M({{L"FormatTransport", L"H264-Rtp"}, {L"Quality", L"90001"}, {L"Fps", L"7.05"}}),
       [] { return CMotionConfig(L"H264", L"Rtp", L"7.05", 90001, 0, 0); }},
      {"FpsOnly", M({{L"FormatTransport", L"H264-Rtp"}, {L"Fps", L"007"}}),
       [] { return CMotionConfig(L"H264", L"Rtp", L"7"); }},
      {"ResolutionWithoutSeparator", M({{L"FormatTransport", L"H264-Rtp"}, {L"Resolution", L"640"}}), nullptr, kBadRes, 274},
      {"ResolutionWithThreeParts", M({{L"FormatTransport", L"H264-Rtp"}, {L"Resolution", L"640x480x3"}}), nullptr, kBadRes, 274},
      {"BadResolutionFailsAlsoWhenDropped",
       M({{L"FormatTransport", L"H264-Rtp"}, {L"Resolution", L"-640x480"}, {L"Quality", L"95000"}}), nullptr, kBadRes, 274},
      {"BadFpsWithQualityAndResolution",
       M({{L"FormatTransport", L"H264-Rtp"}, {L"Resolution", L"1x1"}, {L"Quality", L"5"}, {L"Fps", L"30."}}), nullptr, kBadFps, 83},
      {"BadFpsWithResolution", M({{L"FormatTransport", L"H264-Rtp"}, {L"Resolution", L"1x1"}, {L"Fps", L".5"}}),
       nullptr, kBadFps, 125},
      {"BadFpsAlone", M({{L"FormatTransport", L"H264-Rtp"}, {L"Fps", L"30fps"}}), nullptr, kBadFps, 162},
      {"QualityNotANumber", M({{L"FormatTransport", L"H264-Rtp"}, {L"Resolution", L"1x1"}, {L"Quality", L"high"}}),
       nullptr, L"", 0, true},
      {"WidthTooLarge", M({{L"FormatTransport", L"H264-Rtp"}, {L"Resolution", L"99999999999x480"}}), nullptr, L"", 0, true},
      {"FpsDigitsTooLong", M({{L"FormatTransport", L"H264-Rtp"}, {L"Fps", L"1.00000000001"}}), nullptr, L"", 0, true},
      {"DecodeParamsAreTakenUnderTheirPrefix",
       [] {
         // The rest of the key after DecodeParam. becomes the parameter's name, so a key that ends
         // there gives a parameter with an empty name. It is kept, not skipped.
         TextMap map = M({{L"FormatTransport", L"H264-Rtp"}, {L"DecodeParam.sprop-parameter-sets", L"Z0IAKeKQ,aM48gA=="},
                          {L"DecodeParam.", L"bare"}});
         // This parameter belongs to another prefix and must not appear in the result.
         map[L"Audio_DecodeParam.config"] = L"1210";
         return map;
       }(),
       [] {
         return CMotionConfig(CMotionConfig(L"H264", L"Rtp"),
                              TextMap{{L"sprop-parameter-sets", L"Z0IAKeKQ,aM48gA=="}, {L"", L"bare"}});
       }},
  };
  for (const auto& c : cases) CheckBuild(c, P, "./KestraLib_MotionConfig.cpp");
}

TEST(MotionConfig, ConstructorsApplyTheQualityThreshold) {
  // The limit is exclusive: 90000 keeps the resolution and 90001 loses it, also when the object is
  // constructed directly and not read from keys.
  EXPECT_TRUE(CMotionConfig(L"H264", L"Rtp", 90000, 640, 480).HasResolution());
  const CMotionConfig high(L"H264", L"Rtp", L"30", 90001, 640, 480);
  EXPECT_FALSE(high.HasResolution());
  EXPECT_EQ(high.GetResolutionWidth(), -1);
  EXPECT_EQ(high.GetQuality(), 90001);
  // The text is put together from the two getters' markers for an absent resolution, so callers
  // should ask HasResolution before using it.
  EXPECT_EQ(high.GetResolutionText(), L"-1*-1");
}

TEST(MotionConfig, FrameRateTextGivesNumeratorAndDenominator) {
  // The numerator is the digits without the point, and the denominator is ten to the number of
  // decimals: 7.05 gives 705 over 100. The fraction is not reduced, so 29.970 stays 29970 over
  // 1000 and keeps its last zero, whereas the leading zeros of 007 are lost.
  struct Case {
    std::wstring text;
    int numerator, denominator;
  } cases[] = {{L"29.97", 2997, 100}, {L"7.05", 705, 100}, {L"15", 15, 1}, {L"007", 7, 1},
               {L"0.5", 5, 10},       {L"29.970", 29970, 1000}};
  for (const auto& c : cases) {
    const CMotionConfig config(L"H264", L"Rtp", c.text);
    EXPECT_EQ(config.GetFpsNumerator(), c.numerator) << c.text;
    EXPECT_EQ(config.GetFpsDenominator(), c.denominator) << c.text;
  }
  EXPECT_DOUBLE_EQ(CMotionConfig(L"H264", L"Rtp", L"29.97").GetFps(), 29.97);
  // Dividing the two -1 markers that an empty configuration reports would give 1, so an absent
  // rate has to be recognised before the division.
  EXPECT_EQ(CMotionConfig(L"H264", L"Rtp").GetFps(), -1.0);
  // Digits are required on both sides of a point, and signs, blanks, exponents and a second point
  // are refused, even where a general number parser would accept them.
  for (const wchar_t* bad : {L"30.", L".5", L"", L"1.2.3", L"-1", L"+1", L" 1", L"1e3"})
    EXPECT_THROW(CMotionConfig(L"H264", L"Rtp", bad), KestraLib::CException_UserDataError) << bad;
}

TEST(MotionConfig, GettersOfAnEmptyConfiguration) {
  const CMotionConfig empty;
  EXPECT_FALSE(empty.IsValid());
  EXPECT_FALSE(empty.HasQuality());
  // The numeric getters mark an absent value with -1, whereas the text getters throw, as the next
  // check shows.
  EXPECT_EQ(empty.GetQuality(), -1);
  EXPECT_EQ(empty.GetFpsNumerator(), -1);
  EXPECT_EQ(empty.GetFpsDenominator(), -1);
  try {
    empty.GetFormatTransport();
    ADD_FAILURE() << "no error";
  } catch (const KestraLib::CException_LogicError& e) {
    // The transport is read first.
    EXPECT_EQ(std::wstring(e.GetWideMessage()).rfind(L"Motion.Transport", 0), 0u) << e.GetWideMessage();
  }
  EXPECT_EQ(CMotionConfig(L"H264", L"Rtp").GetFormatTransport(), L"H264-Rtp");
}

TEST(MotionConfig, ZeroResolutionCountsAsAResolution) {
  // For pictures a stored resolution counts even if a side is 0. Still images differ: there both
  // the width and the height getters fall back to -1 when the width is 0.
  const CMotionConfig config(CMotionConfig(L"MJpeg", L"Http"), 0, 480);
  EXPECT_TRUE(config.HasResolution());
  EXPECT_EQ(config.GetResolutionText(), L"0*480");
}

TEST(MotionConfig, DecodeParamsUnderAnyKeyPrefix) {
  CMotionConfig config(L"Mpeg4", L"Rtp");
  const TextMap source = {{L"x.sequence_header", L"000001B0"}, {L"x.gov_header", L"000001B3"}, {L"y.other", L"no"}};
  // Takes the entries whose keys start with the given prefix and strips it. The entry under y. is
  // left out, and the configuration is changed in place.
  CMotionConfig::AddDecodeParams(L"x.", config, source);
  TextMap out = {{L"stale", L"1"}};
  // The output is cleared first, so the stale entry disappears, and the names come back under
  // whatever prefix the caller asks for.
  config.GetDecodeParams(out, L"");
  EXPECT_EQ(out, (TextMap{{L"gov_header", L"000001B3"}, {L"sequence_header", L"000001B0"}}));
  config.GetDecodeParams(out, L"Motion.DecodeParam.");
  EXPECT_EQ(out.count(L"Motion.DecodeParam.sequence_header"), 1u);
  // Inside the list the parameters have a fixed prefix of their own, independent of the one they
  // were read with.
  EXPECT_EQ(config.GetKeyValueList().GetString(L"Motion.DecodeParam.gov_header"), L"000001B3");
}

TEST(MotionConfig, CopiesAreDeep) {
  CMotionConfig a(L"H264", L"Rtp");
  CMotionConfig b(a);
  // Changing the copy must make the two unequal; if they shared one list, the comparison would
  // still succeed.
  CMotionConfig::AddDecodeParams(L"", b, TextMap{{L"k", L"v"}});
  EXPECT_FALSE(a == b);
  a = b;
  EXPECT_TRUE(a == b);
  a = a;
  EXPECT_TRUE(a == b);
}

// A prefix other than the one for pictures, so the table also shows that the prefix is not fixed
// in the builder.
const std::wstring IP = L"Still_";

TextMap IM(std::initializer_list<std::pair<const std::wstring, std::wstring>> entries) {
  TextMap map;
  for (const auto& [key, value] : entries) map[IP + key] = value;
  return map;
}

TEST(ImageConfigBuilder, FollowsTheTableOfKeysGiven) {
  const std::vector<BuildCase<CImageConfig>> cases = {
      {"FormatTransport", IM({{L"FormatTransport", L"Jpeg-Http"}}), [] { return CImageConfig(L"Jpeg", L"Http"); }},
      {"Pair", IM({{L"Format", L"Jpeg"}, {L"Transport", L"Http"}}), [] { return CImageConfig(L"Jpeg", L"Http"); }},
      {"Resolution", IM({{L"FormatTransport", L"Jpeg-Http"}, {L"Resolution", L"640x480"}}),
       [] { return CImageConfig(L"Jpeg", L"Http", 640, 480); }},
      {"ResolutionAndQuality", IM({{L"FormatTransport", L"Jpeg-Http"}, {L"Resolution", L"640x480"}, {L"Quality", L"5"}}),
       [] { return CImageConfig(L"Jpeg", L"Http", 5, 640, 480); }},
      {"QualityWithoutResolutionIsDropped", IM({{L"FormatTransport", L"Jpeg-Http"}, {L"Quality", L"5"}}),
       [] { return CImageConfig(L"Jpeg", L"Http"); }},
      {"ZeroResolutionIsStored", IM({{L"FormatTransport", L"Jpeg-Http"}, {L"Resolution", L"0x480"}}),
       [] { return CImageConfig(L"Jpeg", L"Http", 0, 480); }},
      {"NothingGivesEmpty", IM({}), [] { return CImageConfig(); }},
      {"FormatAloneGivesEmpty", IM({{L"Format", L"Jpeg"}}), [] { return CImageConfig(); }},
      {"ResolutionWithoutFormat", IM({{L"Resolution", L"640x480"}, {L"Quality", L"5"}}), nullptr, L"Bad KeyValueMap.", 205},
      {"QualityWithoutFormat", IM({{L"Transport", L"Http"}, {L"Quality", L"5"}}), nullptr, L"Bad KeyValueMap.", 205},
      {"BadFormatTransport", IM({{L"FormatTransport", L"Jpeg"}}), nullptr, kBadFt, 143},
      {"BadResolution", IM({{L"FormatTransport", L"Jpeg-Http"}, {L"Resolution", L"big"}}), nullptr, kBadRes, 167},
      {"BadResolutionWithoutFormat", IM({{L"Resolution", L"big"}}), nullptr, kBadRes, 167},
      {"BadQualityEvenWhereDropped", IM({{L"FormatTransport", L"Jpeg-Http"}, {L"Quality", L"best"}}), nullptr, L"", 0, true},
  };
  for (const auto& c : cases) CheckBuild(c, IP, "./KestraLib_ImageConfig.cpp");
}

TEST(ImageConfig, ResolutionCountsOnlyAboveZero) {
  // The constructor stores the 0, but the getters treat a width of 0 as no resolution and report
  // -1 for both sides, although the height of 480 is fine.
  const CImageConfig zero(L"Jpeg", L"Http", 0, 480);
  EXPECT_FALSE(zero.HasResolution());
  EXPECT_EQ(zero.GetResolutionWidth(), -1);
  EXPECT_EQ(zero.GetResolutionHeight(), -1);
  const CImageConfig good(L"Jpeg", L"Http", 7, 320, 240);
  EXPECT_TRUE(good.HasResolution());
  EXPECT_EQ(good.GetResolutionText(), L"320*240");
  EXPECT_EQ(good.GetQuality(), 7);
  EXPECT_EQ(CImageConfig(L"Jpeg", L"Http").GetQuality(), -1);
}

// A configuration can be extended from an existing one, but the source must be valid. The two
// constructors report the same message from different lines, 96 without a quality and 113 with
// one, so the line tells which was called.
TEST(ImageConfig, ConstructorsFromASourceNeedOne) {
  const CImageConfig source(L"Jpeg", L"Http");
  EXPECT_TRUE(CImageConfig(source, 640, 480) == CImageConfig(L"Jpeg", L"Http", 640, 480));
  // The argument order differs between the overloads: quality comes last after a source, but
  // before the width when format and transport are given. Since all of them are integers, the
  // compiler does not notice a mix-up.
  EXPECT_TRUE(CImageConfig(source, 640, 480, 9) == CImageConfig(L"Jpeg", L"Http", 9, 640, 480));
  struct Case {
    std::function<void()> make;
    int line;
  } cases[] = {{[] { CImageConfig(CImageConfig(), 1, 1); }, 96}, {[] { CImageConfig(CImageConfig(), 1, 1, 1); }, 113}};
  for (const auto& c : cases) {
    try {
      c.make();
      ADD_FAILURE() << "no error";
    } catch (const KestraLib::CException_UserDataError& e) {
      EXPECT_EQ(std::wstring(e.GetWideMessage()), L"Source invalid.");
      EXPECT_EQ(e.GetLine(), c.line);
      EXPECT_STREQ(e.GetFile(), "./KestraLib_ImageConfig.cpp");
    }
  }
}

TEST(ImageConfig, FormatTransportOfAnEmptyConfigurationNamesTheTransport) {
  try {
    CImageConfig().GetFormatTransport();
    ADD_FAILURE() << "no error";
  } catch (const KestraLib::CException_LogicError& e) {
    // The transport is read before the format here as well, so it is the key named when both are
    // absent.
    EXPECT_EQ(std::wstring(e.GetWideMessage()).rfind(L"Image.Transport", 0), 0u);
  }
}

const std::wstring AP = L"Audio_";

TEST(AudioConfigBuilder, ReadsFormatAndTransportOnly) {
  // Decode parameters in the map are ignored by this builder: they are not added to a good
  // configuration, and alone they do not make one. G726 has no punctuation and splits at its 2
  // into G7 and 6.
  const std::vector<BuildCase<CAudioConfig>> cases = {
      {"FormatTransport", {{AP + L"FormatTransport", L"G726-Rtp"}}, [] { return CAudioConfig(L"G726", L"Rtp"); }},
      {"PairAndIgnoredParams",
       {{AP + L"Format", L"AAC"}, {AP + L"Transport", L"Rtp"}, {AP + L"DecodeParam.config", L"1210"}},
       [] { return CAudioConfig(L"AAC", L"Rtp"); }},
      {"NothingGivesEmpty", {{AP + L"DecodeParam.config", L"1210"}}, [] { return CAudioConfig(); }},
      {"DigitInTheWordSeparates", {{AP + L"FormatTransport", L"G726"}}, [] { return CAudioConfig(L"G7", L"6"); }},
      {"BadFormatTransport", {{AP + L"FormatTransport", L"Aac"}}, nullptr, kBadFt, 90},
  };
  for (const auto& c : cases) CheckBuild(c, AP, "./KestraLib_AudioConfig.cpp");
}

TEST(AudioConfig, KeysCarryNoPrefixAndParamsAreKept) {
  // Parameters do reach an audio configuration through this constructor, even though the builder
  // does not read them.
  const CAudioConfig config(L"AAC", L"Rtp", TextMap{{L"config", L"1210"}});
  const auto& list = config.GetKeyValueList();
  // Format and Transport are stored without a prefix, unlike Image.Transport or Motion.Transport,
  // while the parameters do have one. Code that reads the list directly must allow for this
  // difference.
  EXPECT_EQ(list.GetString(L"Format"), L"AAC");
  EXPECT_EQ(list.GetString(L"Transport"), L"Rtp");
  EXPECT_EQ(list.GetString(L"Audio.DecodeParam.config"), L"1210");
  EXPECT_EQ(config.GetFormatTransport(), L"AAC-Rtp");
  EXPECT_TRUE(CAudioConfig(CAudioConfig(L"AAC", L"Rtp"), TextMap{{L"config", L"1210"}}) == config);
  try {
    CAudioConfig().GetFormatTransport();
    ADD_FAILURE() << "no error";
  } catch (const KestraLib::CException_LogicError& e) {
    EXPECT_EQ(std::wstring(e.GetWideMessage()).rfind(L"Transport", 0), 0u);
  }
}

TEST(PrefixedKeyValueMap, ReadOfAnAbsentKeyNamesKeyAndPrefix) {
  const TextMap map = {{L"Video_Format", L"H264"}};
  const std::wstring prefix = L"Video_";
  // The revision, file and line passed here are stored only to be reported: a failed Get throws
  // with them, so the error points to the builder that uses the map and not to the map class.
  const KestraLib::CPrefixedKeyValueMap keys(map, prefix, "$Rev: 1966 $", "KestraLib_MotionConfig", 43);
  EXPECT_TRUE(keys.Has(L"Format"));
  // Has puts the prefix in front itself, so passing the full key looks for Video_Video_Format and
  // finds nothing.
  EXPECT_FALSE(keys.Has(L"Video_Format"));
  EXPECT_EQ(keys.Get(L"Format"), L"H264");
  try {
    keys.Get(L"Transport");
    ADD_FAILURE() << "no error";
  } catch (const KestraLib::CException_UserDataError& e) {
    // The message gives key and prefix separately, so a wrong prefix can be told from a missing
    // key.
    EXPECT_EQ(std::wstring(e.GetWideMessage()), L"key[Transport] prefix[Video_] not exist.");
    EXPECT_EQ(e.GetLine(), 43);
    EXPECT_STREQ(e.GetFile(), "KestraLib_MotionConfig");
  }
}

// Writers: the exact keys each configuration writes.
TEST(ConfigWriters, WriteTheGivenKeysAndClearTheOutput) {
  struct Case {
    const char* name;
    std::function<void(TextMap&)> write;
    TextMap expected;
  };
  const std::wstring p = L"P_";
  const std::vector<Case> cases = {
      {"MotionFull",
       [&](TextMap& out) {
         // The inner object sets the stream values, and the outer constructor copies it and adds
         // the parameters; together they produce the six keys a picture configuration can have.
         CMotionConfig(CMotionConfig(L"H264", L"Rtp", L"29.97", 50, 640, 480), TextMap{{L"sprop-parameter-sets", L"Z0,aM"}})
             .ToPrefixedKeys(out, p);
       },
       {{p + L"DecodeParam.sprop-parameter-sets", L"Z0,aM"}, {p + L"Format", L"H264"}, {p + L"Transport", L"Rtp"},
        {p + L"Resolution", L"640*480"}, {p + L"Quality", L"50"}, {p + L"Fps", L"29.97"}}},
      {"MotionFpsForms",
       [&](TextMap& out) {
         // Three rates are written to separate maps because they would all use the same key, and
         // are then gathered under a, b and c for one comparison.
         TextMap a, b, c;
         CMotionConfig(L"M", L"T", L"7.05").ToPrefixedKeys(a, p);
         CMotionConfig(L"M", L"T", L"29.970").ToPrefixedKeys(b, p);
         CMotionConfig(L"M", L"T", L"0.5").ToPrefixedKeys(c, p);
         // The decimals must be padded with zeros when the fraction becomes text again: 705 over
         // 100 is 7.05, not 7.5, and 5 over 10 needs the leading 0.
         out = {{L"a", a[p + L"Fps"]}, {L"b", b[p + L"Fps"]}, {L"c", c[p + L"Fps"]}};
       },
       {{L"a", L"7.05"}, {L"b", L"29.970"}, {L"c", L"0.5"}}},
      {"MotionHighQualityHasNoResolution",
       [&](TextMap& out) { CMotionConfig(L"MJpeg", L"Http", 95000, 640, 480).ToPrefixedKeys(out, p); },
       {{p + L"Format", L"MJpeg"}, {p + L"Transport", L"Http"}, {p + L"Quality", L"95000"}}},
      {"MotionEmpty", [&](TextMap& out) { CMotionConfig().ToPrefixedKeys(out, p); }, {}},
      {"ImageZeroWidth",
       [&](TextMap& out) { CImageConfig(L"Jpeg", L"Http", 5, 0, 480).ToPrefixedKeys(out, p); },
       {{p + L"Format", L"Jpeg"}, {p + L"Transport", L"Http"}, {p + L"Quality", L"5"}}},
      {"ImageResolution",
       [&](TextMap& out) { CImageConfig(L"Jpeg", L"Http", 640, 480).ToPrefixedKeys(out, p); },
       {{p + L"Format", L"Jpeg"}, {p + L"Transport", L"Http"}, {p + L"Resolution", L"640*480"}}},
      {"ImageEmpty", [&](TextMap& out) { CImageConfig().ToPrefixedKeys(out, p); }, {}},
      {"AudioParams",
       [&](TextMap& out) { CAudioConfig(L"AAC", L"Rtp", TextMap{{L"config", L"1210"}}).ToPrefixedKeys(out, p); },
       {{p + L"DecodeParam.config", L"1210"}, {p + L"Format", L"AAC"}, {p + L"Transport", L"Rtp"}}},
      {"AudioEmpty", [&](TextMap& out) { CAudioConfig().ToPrefixedKeys(out, p); }, {}},
  };
  for (const auto& c : cases) {
    // Each writer starts with an unrelated entry in the map; it must be gone even where the
    // expected output is empty.
    TextMap out = {{L"left over", L"x"}};
    c.write(out);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// Every configuration the writers and builders both keep comes back equal.
TEST(ConfigRoundTrip, GeneratedConfigurationsComeBackEqual) {
  // The loops below go through the combinations of these lists, which gives 3 x 7 x 25 x 3 = 1575
  // picture configurations. 25 is the number of quality and resolution pairs that can be
  // constructed, 30 less the five with a quality and no resolution.
  const std::pair<std::wstring, std::wstring> streams[] = {{L"H264", L"Rtp"}, {L"Mpeg4", L"Http"}, {L"MJpeg", L"Tcp"}};
  const std::optional<std::wstring> fpsTexts[] = {std::nullopt, L"15", L"29.97", L"7.05", L"0.5", L"29.970", L"007"};
  // 90000 and 90001 lie on either side of the threshold above which the resolution is dropped, and
  // 0 checks that a quality of zero counts as given.
  const std::optional<int> qualities[] = {std::nullopt, 0, 1, 90000, 90001, 2000000};
  const std::optional<std::pair<int, int>> resolutions[] = {std::nullopt, std::pair{640, 480}, std::pair{1, 1},
                                                           std::pair{0, 0}, std::pair{1920, 1080}};
  // The last set has a parameter with an empty name, whose key is then just the prefix and must
  // still be read back.
  const TextMap paramSets[] = {{}, {{L"sprop-parameter-sets", L"Z0IA,aM4"}}, {{L"sequence_header", L"0001B0"}, {L"", L"e"}}};
  for (const auto& [format, transport] : streams)
    for (const auto& fps : fpsTexts)
      for (const auto& quality : qualities)
        for (const auto& resolution : resolutions)
          for (const auto& params : paramSets) {
            CMotionConfig config;
            // This must come before the branches below: those with a quality dereference the
            // resolution, which is undefined for an empty optional.
            if (quality && !resolution) continue;  // no constructor makes a quality alone
            // Picks the constructor that fits the values present, from the most complete to the
            // plain one. A resolution alone has no constructor from texts, so it is added to an
            // existing configuration.
            if (quality && fps)
              config = CMotionConfig(format, transport, *fps, *quality, resolution->first, resolution->second);
            else if (quality)
              config = CMotionConfig(format, transport, *quality, resolution->first, resolution->second);
            else if (fps && resolution)
              config = CMotionConfig(format, transport, *fps, resolution->first, resolution->second);
            else if (fps)
              config = CMotionConfig(format, transport, *fps);
            else if (resolution)
              config = CMotionConfig(CMotionConfig(format, transport), resolution->first, resolution->second);
            else
              config = CMotionConfig(format, transport);
            // Parameters are added last, because the constructors above do not take them; an empty
            // set adds nothing.
            config = CMotionConfig(config, params);
            TextMap keys;
            config.ToPrefixedKeys(keys, L"Cam_");
            // Equality holds for high qualities too, because the constructor has already dropped
            // the resolution that the builder would drop. A rate of 007 is stored as 7 before it
            // is written, so it also matches.
            EXPECT_TRUE(CMotionConfig::FromPrefixedKeys(L"Cam_", keys) == config)
                << (keys.empty() ? "" : std::string(keys.begin()->first.begin(), keys.begin()->first.end()));
          }
  for (const auto& [format, transport] : streams)
    for (const auto& quality : qualities)
      for (const auto& resolution : resolutions) {
        if (!resolution) {
          if (quality) continue;  // an image quality without a resolution is lost (below)
        } else if (resolution->first <= 0) {
          continue;  // a zero resolution is lost (below)
        }
        // Three of the resolutions remain here, each with the six quality choices, and one plain
        // case without either: 19 configurations per stream.
        CImageConfig config = !resolution ? CImageConfig(format, transport)
                              : quality   ? CImageConfig(format, transport, *quality, resolution->first, resolution->second)
                                          : CImageConfig(format, transport, resolution->first, resolution->second);
        TextMap keys;
        config.ToPrefixedKeys(keys, L"Img_");
        EXPECT_TRUE(CImageConfig::FromPrefixedKeys(L"Img_", keys) == config);
      }
  for (const auto& [format, transport] : streams) {
    // Built without decode parameters, which would be written but not read back.
    const CAudioConfig config(format, transport);
    TextMap keys;
    config.ToPrefixedKeys(keys, L"Snd_");
    EXPECT_TRUE(CAudioConfig::FromPrefixedKeys(L"Snd_", keys) == config);
  }
  for (const auto& empty : {L"Cam_", L""}) {
    TextMap keys;
    // An empty configuration writes no keys, and a map without keys builds an invalid
    // configuration, so emptiness survives the trip as well.
    CMotionConfig().ToPrefixedKeys(keys, empty);
    EXPECT_FALSE(CMotionConfig::FromPrefixedKeys(empty, keys).IsValid());
  }
}

// What a round trip loses, as documented for the writers and builders.
TEST(ConfigRoundTrip, DocumentedLosses) {
  struct Case {
    const char* name;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"AudioDecodeParamsAreNotReadBack",
       [] {
         // The writer emits the parameters but the builder ignores them, so the result equals a
         // configuration that had none.
         const CAudioConfig config(L"AAC", L"Rtp", TextMap{{L"config", L"1210"}});
         TextMap keys;
         config.ToPrefixedKeys(keys, L"A_");
         EXPECT_EQ(keys.count(L"A_DecodeParam.config"), 1u);
         EXPECT_TRUE(CAudioConfig::FromPrefixedKeys(L"A_", keys) == CAudioConfig(L"AAC", L"Rtp"));
       }},
      {"ImageQualityWithoutResolutionIsDropped",
       [] {
         // With both sides 0 the writer leaves out the resolution but still writes the quality,
         // which the builder then drops for want of a resolution.
         const CImageConfig config(L"Jpeg", L"Http", 5, 0, 0);
         TextMap keys;
         config.ToPrefixedKeys(keys, L"I_");
         EXPECT_TRUE(CImageConfig::FromPrefixedKeys(L"I_", keys) == CImageConfig(L"Jpeg", L"Http"));
       }},
      {"ImageZeroResolutionIsNotWritten",
       [] {
         // Image writing follows HasResolution, so a width of 0 leaves the key out, although the
         // builder would have accepted the text 0x480 and stored it.
         const CImageConfig config(L"Jpeg", L"Http", 0, 480);
         TextMap keys;
         config.ToPrefixedKeys(keys, L"I_");
         EXPECT_TRUE(CImageConfig::FromPrefixedKeys(L"I_", keys) == CImageConfig(L"Jpeg", L"Http"));
       }},
      {"MotionNegativeResolutionCannotBeReadBack",
       [] {
         // For pictures a stored resolution is written as it is. The text -1*480 starts with a
         // sign, and the reader takes digits only, so reading it back fails instead of losing the
         // value silently.
         const CMotionConfig config(CMotionConfig(L"H264", L"Rtp"), -1, 480);
         TextMap keys;
         config.ToPrefixedKeys(keys, L"M_");
         EXPECT_EQ(keys[L"M_Resolution"], L"-1*480");
         try {
           CMotionConfig::FromPrefixedKeys(L"M_", keys);
           ADD_FAILURE() << "no error";
         } catch (const KestraLib::CException_UserDataError& e) {
           EXPECT_EQ(std::wstring(e.GetWideMessage()), L"Bad Motion_Resolution format.");
         }
       }},
      {"MotionHighQualityWithAResolutionLosesTheResolution",
       [] {
         // Adding a resolution to an existing configuration does not apply the quality threshold,
         // so this object holds both 95000 and 640 by 480. The key for the resolution is written,
         // but the builder does apply the threshold and drops it.
         const CMotionConfig config(CMotionConfig(L"H264", L"Rtp", 95000, 0, 0), 640, 480);
         // A failed ASSERT returns only from this lambda, so the loop goes on with the next case.
         ASSERT_TRUE(config.HasResolution());
         TextMap keys;
         config.ToPrefixedKeys(keys, L"M_");
         const CMotionConfig back = CMotionConfig::FromPrefixedKeys(L"M_", keys);
         EXPECT_FALSE(back.HasResolution());
         EXPECT_TRUE(back == CMotionConfig(L"H264", L"Rtp", 95000, 0, 0));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

}  // namespace

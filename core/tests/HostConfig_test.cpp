/*
 * Checks configuration objects that are read from and written to flat text maps under key
 * prefixes, and the set that bundles them. Builder tests feed a map to FromPrefixedKeys and
 * inspect the getters; writer tests pass the result to ToPrefixedKeys, compare the exact keys, and
 * in several cases rebuild from them and expect an equal object. Reading and writing are not
 * mirror images: a joined FormatTransport key is accepted on input, but separate Format and
 * Transport keys come out. The other tests pin the error types for absent or malformed data and
 * show that copies share no state with their source.
 */
#include "KestraLib/CameraConfigSet.h"
#include "KestraLib/Exception.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

using KestraLib::CAudioOutConfig;
using KestraLib::CEventMotionConfig;
using KestraLib::TextMap;

// A default-constructed path configuration holds neither key, so its getter throws instead of
// returning an empty path.
TEST(PathConfig, HoldsBothFoldersAndFailsOnMissingKeysWhenEmpty) {
  const KestraLib::CPathConfig paths(L"/opt/kestra/KestraLib", L"/opt/kestra/KestraLib/model");
  EXPECT_EQ(paths.GetDllPath(), L"/opt/kestra/KestraLib");
  EXPECT_EQ(paths.GetModelXmlPath(), L"/opt/kestra/KestraLib/model");
  std::set<std::wstring> keys;
  paths.GetKeyValueList().GetKeys(keys);
  EXPECT_EQ(keys, (std::set<std::wstring>{L"DllPath", L"ModelXmlPath"}));

  const KestraLib::CPathConfig empty;
  try {
    empty.GetDllPath();
    FAIL() << "no exception";
  } catch (const KestraLib::CException_LogicError& e) {
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test: the message must begin with the key, and whatever follows it is left open.
    EXPECT_EQ(std::wstring(e.GetWideMessage()).rfind(L"DllPath", 0), 0u);
  }
}

TEST(ModelConfig, HoldsTheModelFileName) {
  KestraLib::CModelConfig model(L"SampleCam");
  EXPECT_EQ(model.GetModelXmlName(), L"SampleCam");
  KestraLib::CModelConfig copy(model);
  // Reassigning the copy would also change the model's name if the two shared their storage.
  copy = KestraLib::CModelConfig(L"Other");
  EXPECT_EQ(model.GetModelXmlName(), L"SampleCam");
  EXPECT_THROW(KestraLib::CModelConfig().GetModelXmlName(), KestraLib::CException_LogicError);
}

// One row of the audio output table. In rows with valid set to false, format and transport are
// fillers, because the test returns before comparing them.
struct AudioOutCase {
  const char* name;
  TextMap map;
  bool valid;
  const wchar_t* format;
  const wchar_t* transport;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
// messages instead of a dump of the structure.
void PrintTo(const AudioOutCase& c, std::ostream* os) { *os << c.name; }

class AudioOutBuilder : public testing::TestWithParam<AudioOutCase> {};

TEST_P(AudioOutBuilder, ReadsFormatAndTransport) {
  const AudioOutCase& c = GetParam();
  const CAudioOutConfig config = CAudioOutConfig::FromPrefixedKeys(L"AudioOut_", c.map);
  ASSERT_EQ(config.IsValid(), c.valid);
  if (!c.valid) return;
  EXPECT_EQ(config.GetFormat(), c.format);
  EXPECT_EQ(config.GetTransport(), c.transport);
  // The joined text uses a dash whatever separator was read: G711/RTP comes back as G711-RTP, and
  // the digit case G711 as G7-1.
  EXPECT_EQ(config.GetFormatTransport(), std::wstring(c.format) + L"-" + c.transport);
}

// The separator may be a punctuation character or, in a text of letters and digits alone, a digit,
// which is then consumed. G711 splits at its third character: G7 is left before it and 1 after it.
// The last digit cannot serve, since nothing would follow it. A FormatTransport key takes
// precedence over the separate pair, and half a pair gives an invalid configuration rather than an
// error. The last argument builds the test names, which must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    HostConfig, AudioOutBuilder,
    testing::Values(
        AudioOutCase{"dash", {{L"AudioOut_FormatTransport", L"G711-RTP"}}, true, L"G711", L"RTP"},
        AudioOutCase{"slash", {{L"AudioOut_FormatTransport", L"G711/RTP"}}, true, L"G711", L"RTP"},
        AudioOutCase{"digit_separates", {{L"AudioOut_FormatTransport", L"G711"}}, true, L"G7",
                     L"1"},
        AudioOutCase{"separate_keys",
                     {{L"AudioOut_Format", L"G726"}, {L"AudioOut_Transport", L"HTTP"}}, true,
                     L"G726", L"HTTP"},
        AudioOutCase{"format_transport_wins",
                     {{L"AudioOut_FormatTransport", L"AAC-RTP"},
                      {L"AudioOut_Format", L"G726"},
                      {L"AudioOut_Transport", L"HTTP"}},
                     true, L"AAC", L"RTP"},
        AudioOutCase{"format_alone_is_empty", {{L"AudioOut_Format", L"G711"}}, false, L"", L""},
        AudioOutCase{"other_prefix_is_not_read", {{L"Audio_FormatTransport", L"G711-RTP"}}, false,
                     L"", L""}),
    [](const testing::TestParamInfo<AudioOutCase>& info) { return std::string(info.param.name); });

// This plain test can share the fixture's name because the parameterized tests are registered as
// HostConfig/AudioOutBuilder, which is a different suite to GoogleTest.
TEST(AudioOutBuilder, MalformedFormatTransportIsAUserDataError) {
  // No separator, two separators in a row, and an empty format: a key that is present but cannot
  // be split is an error, unlike an absent key, which gives an invalid configuration.
  for (const wchar_t* text : {L"Jpeg", L"G711--RTP", L"-RTP", L""}) {
    try {
      CAudioOutConfig::FromPrefixedKeys(L"AudioOut_", {{L"AudioOut_FormatTransport", text}});
      ADD_FAILURE() << "no exception for " << testing::PrintToString(std::wstring(text));
    } catch (const KestraLib::CException_UserDataError& e) {
      EXPECT_STREQ(e.GetWideMessage(), L"Bad FormatTransport format.");
      EXPECT_EQ(e.GetLine(), 95);
      EXPECT_STREQ(e.GetFile(), "./KestraLib_AudioOutConfig.cpp");
      EXPECT_STREQ(e.GetRevision(), "$Rev: 1966 $");
    }
  }
}

TEST(AudioOutWriter, WritesBothKeysOrNothingAndClearsTheOutput) {
  // The stale entry shows that the writer clears the map even when it has nothing to write.
  TextMap out{{L"stale", L"x"}};
  CAudioOutConfig().ToPrefixedKeys(out, L"AudioOut_");
  EXPECT_TRUE(out.empty());

  const CAudioOutConfig config(L"G711", L"RTP");
  config.ToPrefixedKeys(out, L"AudioOut_");
  EXPECT_EQ(out, (TextMap{{L"AudioOut_Format", L"G711"}, {L"AudioOut_Transport", L"RTP"}}));
  // The writer never produced a FormatTransport key, so this rebuild goes through the separate
  // pair.
  EXPECT_EQ(CAudioOutConfig::FromPrefixedKeys(L"AudioOut_", out), config);
  EXPECT_NE(CAudioOutConfig(L"G711", L"HTTP"), config);
}

// A picture configuration without keys is allowed: it stays invalid, the event configuration still
// works, and the writer adds no picture keys for it.
TEST(EventMotionConfig, FolderAloneGivesOneKeyBothWays) {
  const CEventMotionConfig config =
      CEventMotionConfig::FromPrefixedKeys(L"Event_", L"EventMotion_", {{L"Event_Folder", L"/in"}});
  std::set<std::wstring> keys;
  config.GetKeyValueList().GetKeys(keys);
  // The stored key has a dot, Event.Folder, while the map outside has the caller's prefix,
  // Event_Folder. The prefix is replaced on the way in and put back on the way out.
  EXPECT_EQ(keys, std::set<std::wstring>{L"Event.Folder"});
  EXPECT_EQ(config.GetFolder(), L"/in");
  EXPECT_FALSE(config.GetMotionConfig().IsValid());
  TextMap out;
  config.ToPrefixedKeys(out, L"Event_", L"EventMotion_");
  EXPECT_EQ(out, (TextMap{{L"Event_Folder", L"/in"}}));
}

TEST(EventMotionConfig, DefaultIsEmptyAndWritesNothing) {
  const CEventMotionConfig config;
  EXPECT_FALSE(config.IsValid());
  TextMap out{{L"stale", L"x"}};
  config.ToPrefixedKeys(out, L"Event_", L"EventMotion_");
  EXPECT_TRUE(out.empty());
  // Validity and writing tolerate the empty state, but a getter for an absent value throws.
  EXPECT_THROW(config.GetPreImage(), KestraLib::CException_LogicError);
}

TEST(EventMotionConfig, AllKeysAndThePictureConfigurationRoundTrip) {
  // Event keys and picture keys are told apart by their prefixes. EventMotion_Fps does not start
  // with Event_, and Motion_Format starts with neither prefix, so it is ignored and must not
  // reappear in the output.
  const TextMap model{
      {L"Event_Folder", L"/var/upload/cam1"},  {L"Event_PreImage", L"3"},
      {L"Event_IntervalAddSec", L"-2"},        {L"Event_ReceiveTimeOut", L"30"},
      {L"Event_LimitSeconds", L"600"},         {L"Event_LimitMegaBytes", L"64"},
      {L"EventMotion_FormatTransport", L"H264-Ftp"}, {L"EventMotion_Fps", L"7.5"},
      {L"Motion_Format", L"ignored"},
  };
  const CEventMotionConfig config = CEventMotionConfig::FromPrefixedKeys(L"Event_", L"EventMotion_", model);
  EXPECT_EQ(config.GetPreImage(), 3);
  EXPECT_EQ(config.GetIntervalAddSec(), -2);
  EXPECT_EQ(config.GetReceiveTimeOut(), 30);
  EXPECT_EQ(config.GetLimitSeconds(), 600u);
  EXPECT_EQ(config.GetLimitMegaBytes(), 64u);
  EXPECT_EQ(config.GetMotionConfig().GetFormat(), L"H264");
  // The rate is kept as a fraction of integers: 7.5 becomes 75 over 10, so the numerator is 75,
  // not 7.
  EXPECT_EQ(config.GetMotionConfig().GetFpsNumerator(), 75);

  TextMap out;
  config.ToPrefixedKeys(out, L"Event_", L"EventMotion_");
  // The expected output is the input without the ignored key and with H264-Ftp split into its two
  // parts. The other texts, 7.5 and -2 among them, must come back unchanged.
  TextMap expected = model;
  expected.erase(L"EventMotion_FormatTransport");
  expected.erase(L"Motion_Format");
  expected[L"EventMotion_Format"] = L"H264";
  expected[L"EventMotion_Transport"] = L"Ftp";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(CEventMotionConfig::FromPrefixedKeys(L"Event_", L"EventMotion_", out), config);
}

// A limit of -1 is written as its unsigned text; reading that text back must give the same
// configuration, or a camera factory given such an event configuration fails.
TEST(EventMotionConfig, LimitsOfMinusOneSurviveWritingAndRebuilding) {
  // The limits are stored as signed integers and handed out as unsigned ones. The text -1 is
  // stored as -1, and its 32 bits read as unsigned are 2^32 - 1 = 4294967295.
  const CEventMotionConfig config = CEventMotionConfig::FromPrefixedKeys(
      L"Event_", L"EventMotion_",
      {{L"Event_Folder", L"/in"}, {L"Event_LimitSeconds", L"-1"}, {L"Event_LimitMegaBytes", L"-1"}});
  EXPECT_EQ(config.GetLimitSeconds(), 4294967295u);
  EXPECT_EQ(config.GetLimitMegaBytes(), 4294967295u);
  EXPECT_EQ(config.GetKeyValueList().GetInt(L"Event.LimitSeconds"), -1);

  TextMap out;
  config.ToPrefixedKeys(out, L"Event_", L"EventMotion_");
  EXPECT_EQ(out[L"Event_LimitSeconds"], L"4294967295");
  EXPECT_EQ(out[L"Event_LimitMegaBytes"], L"4294967295");

  // The text 4294967295 does not fit a signed int, so the reader has to accept the unsigned range
  // here and store the same bits again, which gives -1.
  const CEventMotionConfig rebuilt = CEventMotionConfig::FromPrefixedKeys(L"Event_", L"EventMotion_", out);
  EXPECT_EQ(rebuilt, config);
  EXPECT_EQ(rebuilt.GetKeyValueList().GetInt(L"Event.LimitMegaBytes"), -1);
}

TEST(EventMotionConfig, UnsignedTextIsTakenOnlyForTheLimitsAndOnlyUpTo32Bits) {
  // 3000000000 lies above the signed maximum of 2147483647 but below 2^32, so it must be accepted
  // for a limit and come back unchanged.
  const CEventMotionConfig upper = CEventMotionConfig::FromPrefixedKeys(
      L"Event_", L"EventMotion_", {{L"Event_LimitSeconds", L"3000000000"}});
  EXPECT_EQ(upper.GetLimitSeconds(), 3000000000u);

  // 4294967296 is one past the 32-bit range. A lexical cast straight to unsigned accepts a minus
  // sign and would turn -4294967295 into 1, so that text has to be refused separately. PreImage is
  // a plain signed value, so the text that is valid for a limit fails there.
  const std::pair<const wchar_t*, const wchar_t*> bad[] = {
      {L"Event_LimitSeconds", L"4294967296"}, {L"Event_LimitMegaBytes", L"-4294967295"},
      {L"Event_LimitSeconds", L"12abc"},      {L"Event_LimitSeconds", L""},
      {L"Event_PreImage", L"4294967295"},     {L"Event_ReceiveTimeOut", L"ten"},
  };
  for (const auto& [key, value] : bad) {
    EXPECT_THROW(CEventMotionConfig::FromPrefixedKeys(L"Event_", L"EventMotion_", {{key, value}}),
                 boost::bad_lexical_cast)
        << testing::PrintToString(std::wstring(key)) << " " << testing::PrintToString(std::wstring(value));
  }
}

// An empty configuration writes nothing, but one that holds some other event value must also have
// the folder; without it the writer throws instead of leaving the key out.
TEST(EventMotionConfig, WriterNeedsTheFolder) {
  const CEventMotionConfig config = CEventMotionConfig::FromPrefixedKeys(
      L"Event_", L"EventMotion_", {{L"Event_PreImage", L"2"}});
  TextMap out;
  EXPECT_THROW(config.ToPrefixedKeys(out, L"Event_", L"EventMotion_"), KestraLib::CException_LogicError);
}

// The error from splitting the picture keys passes through the event builder unchanged, even
// though the event keys themselves are fine.
TEST(EventMotionConfig, BadPictureKeysFailTheBuild) {
  EXPECT_THROW(CEventMotionConfig::FromPrefixedKeys(
                   L"Event_", L"EventMotion_",
                   {{L"Event_Folder", L"/in"}, {L"EventMotion_FormatTransport", L"Jpeg"}}),
               KestraLib::CException_UserDataError);
}

TEST(EventMotionConfig, CopiesAreDeep) {
  CEventMotionConfig original = CEventMotionConfig::FromPrefixedKeys(
      L"Event_", L"EventMotion_", {{L"Event_Folder", L"/a"}, {L"EventMotion_FormatTransport", L"H264-Ftp"}});
  CEventMotionConfig copy(original);
  // Overwriting the source must leave the copy's folder and its nested picture configuration
  // alone; the new value has no picture keys, so a shared one would turn invalid.
  original = CEventMotionConfig::FromPrefixedKeys(L"Event_", L"EventMotion_", {{L"Event_Folder", L"/b"}});
  EXPECT_EQ(copy.GetFolder(), L"/a");
  EXPECT_TRUE(copy.GetMotionConfig().IsValid());
  // Self-assignment must not release the contents before they are copied.
  original = original;
  EXPECT_EQ(original.GetFolder(), L"/b");
}

// Builds a set with every slot filled except the image, the controller list and the last list.
// Just the picture format and the event folder vary, so two sets made here can be told apart by
// those values.
KestraLib::CCameraConfigSet SetWithMotion(const wchar_t* format, const wchar_t* folder) {
  KestraLib::CKeyValueList config1;
  config1.SetString(L"Camera", L"one");
  return KestraLib::CCameraConfigSet(
      KestraLib::CModelConfig(L"SampleCam"), config1, KestraLib::CMotionConfig(format, L"Rtp"),
      KestraLib::CImageConfig(), KestraLib::CAudioConfig(L"G711", L"Rtp"), KestraLib::CKeyValueList(),
      CAudioOutConfig(L"G711", L"HTTP"),
      CEventMotionConfig::FromPrefixedKeys(L"Event_", L"EventMotion_", {{L"Event_Folder", folder}}),
      KestraLib::CKeyValueList());
}

// The empty slots can be read without an exception: the getters return empty or invalid objects,
// not an error for a missing part.
TEST(CameraConfigSet, DefaultHasEmptySlotsAndADefaultEventConfiguration) {
  const KestraLib::CCameraConfigSet set;
  EXPECT_TRUE(set.GetModelConfig().GetKeyValueList().IsEmpty());
  EXPECT_TRUE(set.GetConfig1().IsEmpty());
  EXPECT_FALSE(set.GetMotionConfig().IsValid());
  EXPECT_FALSE(set.GetImageConfig().IsValid());
  EXPECT_FALSE(set.GetAudioConfig().IsValid());
  EXPECT_TRUE(set.GetControllerConfig().IsEmpty());
  EXPECT_FALSE(set.GetAudioOutConfig().IsValid());
  EXPECT_EQ(set.GetEventMotionConfig(), CEventMotionConfig());
  EXPECT_TRUE(set.GetConfig8().IsEmpty());
}

TEST(CameraConfigSet, CopiesAreIndependent) {
  // Held by pointer so that the source can be destroyed before the assigned set is read.
  auto original = std::make_unique<KestraLib::CCameraConfigSet>(SetWithMotion(L"H264", L"/a"));
  KestraLib::CCameraConfigSet copy(*original);
  // Created empty first, so the next line runs the assignment operator and not the copy
  // constructor, which the line above covers.
  KestraLib::CCameraConfigSet assigned;
  assigned = *original;

  copy = SetWithMotion(L"Mpeg4", L"/b");  // change the copy
  EXPECT_EQ(original->GetMotionConfig().GetFormat(), L"H264");
  EXPECT_EQ(original->GetEventMotionConfig().GetFolder(), L"/a");
  EXPECT_EQ(copy.GetMotionConfig().GetFormat(), L"Mpeg4");

  original.reset();  // the assigned set owns everything it shows
  EXPECT_EQ(assigned.GetModelConfig().GetModelXmlName(), L"SampleCam");
  EXPECT_EQ(assigned.GetConfig1().GetString(L"Camera"), L"one");
  EXPECT_EQ(assigned.GetMotionConfig().GetFormat(), L"H264");
  EXPECT_EQ(assigned.GetAudioConfig().GetFormat(), L"G711");
  EXPECT_EQ(assigned.GetAudioOutConfig().GetTransport(), L"HTTP");
  EXPECT_EQ(assigned.GetEventMotionConfig().GetFolder(), L"/a");

  assigned = assigned;
  EXPECT_EQ(assigned.GetMotionConfig().GetFormat(), L"H264");
}

}  // namespace

/*
 * Feeds model files to CModelXmlParser and checks what it chooses for a given camera: libraries,
 * parts and completed configurations, or the exact error. A test takes a stored model or writes
 * one to a scratch folder, builds a camera, and runs both through Parse; refusals go through
 * ExpectParseError. The cases build on one rule: an entry the camera contradicts is unmatched, a
 * value the camera lacks is taken from the file by priority, and a tie is unclear. Later tests
 * cover input that could block or exhaust the reader, and parsing from several threads. The tests
 * share no mutable state, so they can run in any order.
 */
#include "KestraLib/ModelXmlParser.h"
#include "ModelTestSupport.h"
#include "fuzzreplay/HostileModelFiles.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace KestraLib;
using ModelTest::Camera;
using ModelTest::CScratchModels;
using ModelTest::ExpectInstallError;
using ModelTest::Model;
using ModelTest::Parse;
using Kind = CModelXmlParser::enLibraryKind;
using Code = IBinaryTakerLive::enFuncCode;
using Codes = IBinaryTakerLive::FuncCodeSet;

// The name may carry a subfolder, as in "malformed/param_dup"; the extension is added here.
std::wstring TestModel(const std::string& name) {
  return ModelTest::TestModelFolder() + L"/" + platform::Utf8ToWide(name) + L".xml";
}

// Expects a failure raised by the parser itself, so the source name and revision are fixed here.
// The number is the one the exception reports for the parser source, not a place in the XML:
// differing syntax errors all give 65. It tells apart checks that share a message, such as "no
// value" at 93 for a library and 106 for a parameter.
void ExpectParseError(const std::wstring& path, const CCameraConfigSet& camera, const std::wstring& message,
                      int line) {
  ExpectInstallError([&] { Parse(path, camera); }, "./ModelXmlParser.cpp", message, line, "$Rev: 3137 $");
}

// For files too large or repetitive to spell out here: the script gets the target path as its
// first argument and writes the file itself.
std::wstring WideByPython(const CScratchModels& models, const std::string& name, const std::string& script) {
  return platform::Utf8ToWide(models.WriteByPython(name, script).string());
}

// Keeps the order of the result, so one comparison checks the number of parts, their names and
// their sorting.
std::vector<std::wstring> PartNames(const CModelXmlParser::ParseResult& result) {
  std::vector<std::wstring> names;
  for (const auto& part : result.parts) names.push_back(part.name);
  return names;
}

// ---- the worked example

TEST(WorkedExample, AnH264CameraGetsDecodeH264WithTwoThreadsAndThePart) {
  // The camera's H264 selects one decoder group, and that group brings the library, its Threads
  // parameter and the part with it.
  const auto result = Parse(TestModel("worked_example"), Camera(L"worked_example", CMotionConfig(L"H264", L"RTP")));
  const auto& visualizer = result.Library(Kind::MotionVisualizer);
  EXPECT_EQ(visualizer.name, L"DecodeH264");
  EXPECT_EQ(visualizer.parameters, (ParameterMap{{L"Threads", L"2"}}));
  ASSERT_EQ(result.parts.size(), 1u);
  EXPECT_EQ(result.parts[0].name, L"LiveRtpMulticast");
  EXPECT_EQ(result.parts[0].exports, Codes{Code::MotionAudio});
  EXPECT_EQ(result.parts[0].depends, Codes{Code::MotionRetry});
  // Starts at 1 because index 0 is the motion visualizer checked above. The other kinds must stay
  // empty, as the model names no library for them.
  for (std::size_t kind = 1; kind < CModelXmlParser::kLibraryKindCount; ++kind) {
    EXPECT_TRUE(result.libraries[kind].name.empty()) << kind;
  }
  // The camera already had a format and transport, so the parser must hand them back unchanged.
  EXPECT_EQ(result.motion, CMotionConfig(L"H264", L"RTP"));
}

// The counterpart of the H264 case: the same file with another format takes the other group. The
// empty parameter map shows that Threads=2 does not leak over from the group that was passed over.
TEST(WorkedExample, AnMpeg4CameraGetsTheOtherGroupsVisualizer) {
  const auto result = Parse(TestModel("worked_example"), Camera(L"worked_example", CMotionConfig(L"MPEG4", L"RTP")));
  EXPECT_EQ(result.Library(Kind::MotionVisualizer).name, L"DecodeMpeg4");
  EXPECT_TRUE(result.Library(Kind::MotionVisualizer).parameters.empty());
}

// One model and camera that cannot be brought together, with the full message expected. The audio
// configuration stands last with a default, so that only the case that needs one has to give it.
struct BadConfigCase {
  const char* name;
  std::string model;  // empty: the worked example
  CMotionConfig motion;
  const wchar_t* message;
  CAudioConfig audio = {};
};

class BadConfig : public testing::TestWithParam<BadConfigCase> {};

// The failing keys are collected before the parser throws, so a single message lists them all, the
// unmatched ahead of the unclear. Every case ends at the same throw, hence the one number 491.
TEST_P(BadConfig, NamesTheFailingKeysInAscendingOrder) {
  const BadConfigCase& c = GetParam();
  CScratchModels models("bad-config");
  const std::wstring path = c.model.empty() ? TestModel("worked_example") : models.Write("model", Model(c.model));
  ExpectParseError(path, Camera(L"model", c.motion, c.audio), c.message, 491);
}

// Two entries of one key without a priority. Neither outranks the other, so the choice between
// them stays open and the key is reported as unclear.
const std::string kTwoVisualizers =
    "<DLL_MotionVisualizer value=\"DecodeH264\"/><DLL_MotionVisualizer value=\"DecodeH264Sx\"/>";

// Unmatch means that no alternative fits, Unclear that more than one fits equally well. With no
// format, either decoder group of the worked example would do, so the group is unclear; with MJpeg
// neither fits, so it is unmatched. In UnmatchedAndUnclear the camera's MPEG4 and 15 fps
// contradict H264 and 30, while the two visualizers tie. EachFailingGroupIsNamed writes
// Group_Video first but expects Group_Audio first, which shows the sorting. GoogleTest accepts
// just letters, digits and underscores in the names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadConfig,
    testing::Values(
        BadConfigCase{"NoFormat", "", CMotionConfig(), L"BadConfig Unclear[Group_Decoder]"},
        BadConfigCase{"OtherFormat", "", CMotionConfig(L"MJpeg", L"RTP"), L"BadConfig Unmatch[Group_Decoder, Motion_Format]"},
        BadConfigCase{"FormatCaseDiffers", "", CMotionConfig(L"h264", L"RTP"), L"BadConfig Unmatch[Group_Decoder, Motion_Format]"},
        BadConfigCase{"UnmatchedAndUnclear",
                      "<Group_Decoder><Motion_Format value=\"H264\"/></Group_Decoder>"
                      "<Motion_Fps value=\"30\"/>" + kTwoVisualizers,
                      CMotionConfig(L"MPEG4", L"RTP", L"15"),
                      L"BadConfig Unmatch[Group_Decoder, Motion_Fps] Unclear[DLL_MotionVisualizer]"},
        BadConfigCase{"TwoVisualizersAtOneLevel", kTwoVisualizers, CMotionConfig(L"H264", L"RTP"),
                      L"BadConfig Unclear[DLL_MotionVisualizer]"},
        BadConfigCase{"GroupsOfDifferentNamesMustAllMatch",
                      "<Group_Video><Motion_Format value=\"H264\"/></Group_Video>"
                      "<Group_Audio><Audio_Format value=\"G711\"/></Group_Audio>",
                      CMotionConfig(L"Mpeg4", L"RTP"), L"BadConfig Unmatch[Group_Video]"},
        BadConfigCase{"EachFailingGroupIsNamed",
                      "<Group_Video><Motion_Format value=\"H264\"/></Group_Video>"
                      "<Group_Audio><Audio_Format value=\"G711\"/></Group_Audio>",
                      CMotionConfig(L"Mpeg4", L"RTP"), L"BadConfig Unmatch[Group_Audio, Group_Video]",
                      CAudioConfig(L"AAC", L"RTP")},
        BadConfigCase{"ResolutionAlternativesAtOnePriority", "<Motion_Resolution value=\"640x480\"/>",
                      CMotionConfig(L"H264", L"RTP"), L"BadConfig Unclear[Motion_Resolution]"},
        BadConfigCase{"PartsWithEqualExports",
                      "<DLL_BinaryTakerLive value=\"A\"><export func=\"MotionAudio\"/><export func=\"Motion\"/></DLL_BinaryTakerLive>"
                      "<DLL_BinaryTakerLive value=\"B\"><export func=\"Motion\"/><export func=\"MotionAudio\"/></DLL_BinaryTakerLive>",
                      CMotionConfig(), L"BadConfig Unclear[DLL_BinaryTakerLive#1#3]"},
        BadConfigCase{"PriorityMinusTwoIsNeverChosen", "<Motion_Quality value=\"50\" priority=\"-2\"/>",
                      CMotionConfig(L"H264", L"RTP"), L"BadConfig Unmatch[Motion_Quality]"}),
    [](const testing::TestParamInfo<BadConfigCase>& info) { return info.param.name; });

// ---- every element of the format

TEST(EveryElement, ACameraWithNothingConfiguredGetsEveryDefaultAndEveryLibrary) {
  // ModelTest::Camera leaves the last slot empty, so the set is built in full here to give that
  // slot a value that can be followed through the parse.
  CKeyValueList config8;
  config8.SetString(L"Slot8", L"kept");
  const CCameraConfigSet camera(CModelConfig(L"every_element"), CKeyValueList(), CMotionConfig(), CImageConfig(),
                                CAudioConfig(), CKeyValueList(), CAudioOutConfig(), CEventMotionConfig(), config8);
  const auto result = Parse(TestModel("every_element"), camera);

  // The camera holds no motion, image or audio value of its own, so each choice below rests on the
  // file's values and priorities alone.
  const std::pair<Kind, const wchar_t*> chosen[] = {
      {Kind::MotionVisualizer, L"DecodeMpeg4PanasonicBB"}, {Kind::ImageVisualizer, L"DecodeJpeg"},
      {Kind::AudioWavelizer, L"SoundG711"},                {Kind::CameraController, L"ControlHttp"},
      {Kind::EventFeed, L"EventFolder"},                   {Kind::EventMotionVisualizer, L"DecodeJpeg"},
      {Kind::BinarySender, L"SendHttpAudio"},              {Kind::AudioOutWavelizer, L"SoundG711"},
      {Kind::CameraConfigChecker, L"CheckHttp"},
  };
  for (const auto& [kind, name] : chosen) EXPECT_EQ(result.Library(kind).name, name) << int(kind);
  EXPECT_EQ(result.Library(Kind::AudioWavelizer).parameters,
            (ParameterMap{{L"ProxyServerList", L"model-proxy:3128"}, {L"format", L"audio/basic"}}));
  EXPECT_EQ(result.Library(Kind::CameraController).parameters, (ParameterMap{{L"Table", L"ptz-default"}}));

  // The parts in ascending order of their keys.
  EXPECT_EQ(PartNames(result), (std::vector<std::wstring>{L"LiveLog", L"LiveRtsp", L"LiveRetry", L"LiveStill"}));
  // LiveLog exports nothing, so its key has no code suffix and sorts ahead of the others. The
  // indexes used here depend on the order checked just above.
  EXPECT_EQ(result.parts[1].exports, (Codes{Code::Motion, Code::Audio, Code::MotionAudio}));
  EXPECT_EQ(result.parts[2].depends, (Codes{Code::Motion, Code::Audio, Code::MotionAudio}));
  EXPECT_EQ(result.parts[2].parameters, (ParameterMap{{L"RetryMode", L"always"}}));
  EXPECT_EQ(result.parts[3].exports, (Codes{Code::Image, Code::Check}));
  EXPECT_TRUE(result.parts[0].exports.empty());

  // None of these values came from the camera: the parser filled each empty configuration from the
  // entries it chose.
  EXPECT_EQ(result.motion.GetFormatTransport(), L"Mpeg4-RTP");
  EXPECT_EQ(result.motion.GetResolutionText(), L"640*480");
  EXPECT_EQ(result.audio, CAudioConfig(L"G711", L"RTP"));
  EXPECT_EQ(result.image, CImageConfig(L"Jpeg", L"HTTP", 640, 480));
  EXPECT_EQ(result.audioOut, CAudioOutConfig(L"G726", L"RTP"));
  EXPECT_EQ(result.eventMotion.GetFolder(), L"/var/spool/kestra/events");
  EXPECT_EQ(result.eventMotion.GetPreImage(), 3);
  EXPECT_EQ(result.eventMotion.GetLimitSeconds(), 600u);
  EXPECT_EQ(result.eventMotion.GetMotionConfig(), CMotionConfig(L"MJpeg", L"FTP"));
  // Controller entries are matched but never written to the result, so this list stays empty. The
  // last slot passes through untouched.
  EXPECT_TRUE(result.controller.IsEmpty());
  EXPECT_EQ(result.config8, config8);
}

// A value set in the camera wins over the file's default, here H264 over the Mpeg4 that an empty
// camera gets. Values the camera lacks, such as the width of 640, are still filled in.
TEST(EveryElement, AnH264CameraKeepsItsFormatAndGetsTheH264Group) {
  const auto result = Parse(TestModel("every_element"), Camera(L"every_element", CMotionConfig(L"H264", L"RTP")));
  EXPECT_EQ(result.Library(Kind::MotionVisualizer).name, L"DecodeH264");
  EXPECT_EQ(result.Library(Kind::MotionVisualizer).parameters,
            (ParameterMap{{L"Deblock", L"on"}, {L"Threads", L"2"}}));
  EXPECT_EQ(result.motion.GetFormatTransport(), L"H264-RTP");
  EXPECT_EQ(result.motion.GetResolutionWidth(), 640);
}

// Reuses one result object on purpose. The first model sets an audio wavelizer and four parts, the
// second has no wavelizer and one part; whatever the parser failed to clear would show up as a
// leftover.
TEST(EveryElement, AParseEmptiesTheOutputsOfAnEarlierOne) {
  CModelXmlParser::ParseResult result;
  CModelXmlParser::Parse(TestModel("every_element"), Camera(L"every_element"), result);
  CModelXmlParser::Parse(TestModel("worked_example"), Camera(L"worked_example", CMotionConfig(L"H264", L"RTP")), result);
  EXPECT_TRUE(result.Library(Kind::AudioWavelizer).name.empty());
  EXPECT_EQ(PartNames(result), std::vector<std::wstring>{L"LiveRtpMulticast"});
}

// ---- refused model files

struct MalformedCase {
  // File name below "malformed" without its extension; it also serves as the test's name, so it
  // must keep to letters, digits and underscores.
  const char* file;
  const wchar_t* message;
  int line;
};

class Malformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, IsRefusedWithItsMessage) {
  const MalformedCase& c = GetParam();
  ExpectParseError(TestModel(std::string("malformed/") + c.file), Camera(L"m", CMotionConfig(L"H264", L"RTP")),
                   c.message, c.line);
}

// The same message can come from different checks. An entry mixing value and cameravalue is caught
// at 205 or 233, depending on which kind came first. Text and CDATA are nodes without a name, so
// they fail as "node[]" with the message of an entry that has neither attribute. The
// func_unknown_case file shows that "motion" does not stand for "Motion".
INSTANTIATE_TEST_SUITE_P(
    Files, Malformed,
    testing::Values(MalformedCase{"library_no_value", L"no value", 93},
                    MalformedCase{"part_no_value", L"no value", 93},
                    MalformedCase{"param_no_name", L"no name", 103},
                    MalformedCase{"param_no_value", L"no value", 106},
                    MalformedCase{"param_dup", L"name[Threads] dup.", 111},
                    MalformedCase{"func_missing", L"no func", 127},
                    MalformedCase{"func_unknown", L"func[Video] unknown.", 135},
                    MalformedCase{"func_unknown_case", L"func[motion] unknown.", 135},
                    MalformedCase{"func_dup", L"func[Motion] dup.", 143},
                    MalformedCase{"value_after_cameravalue", L"node[Motion_Format] has value and cameravalue.", 205},
                    MalformedCase{"cameravalue_after_value", L"node[Motion_Format] has value and cameravalue.", 233},
                    MalformedCase{"no_value_nor_cameravalue", L"node[Motion_Format] not have value nor cameravalue.", 260},
                    MalformedCase{"both_value_and_cameravalue", L"node[Motion_Format] not have value nor cameravalue.", 260},
                    MalformedCase{"text_in_root", L"node[] not have value nor cameravalue.", 260},
                    MalformedCase{"cdata_in_group", L"node[] not have value nor cameravalue.", 260}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.file; });

// The conversion error leaves the parser as it is, not wrapped in an install-data error.
// ExpectParseError catches the latter type alone, so these two files cannot join the table above.
TEST(Malformed, APriorityThatIsNoDecimalNumberFailsWithTheConversionError) {
  for (const char* file : {"malformed/priority_letters", "malformed/group_priority_letters"}) {
    EXPECT_THROW(Parse(TestModel(file), Camera(L"m")), boost::bad_lexical_cast) << file;
  }
}

// RapidXML's own text is passed on as the message of an install-data error. All cases give 65,
// since they are caught at one place.
TEST(Malformed, XmlSyntaxErrorsGiveRapidXmlsText) {
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"<Model><Motion_Format value=\"H264\"/>", L"unexpected end of data"},
      {"text before the root <Model/>", L"expected <"},
      {"<Model><Motion_Format value=H264/></Model>", L"expected ' or \""},
      {"<Model><Motion_Format value=\"a&#xZZ;\"/></Model>", L"expected ;"},
  };
  CScratchModels models("syntax");
  for (const auto& [text, message] : cases) {
    ExpectParseError(models.Write("model", text), Camera(L"model"), message, 65);
  }
}

TEST(Malformed, AFileThatCannotBeOpenedNamesItsPath) {
  CScratchModels models("missing");
  const std::wstring missing = models.Path("absent");
  ExpectParseError(missing, Camera(L"absent"), L"modelxmlfile[" + missing + L"] cannot open.", 51);
  // A folder exists and on Linux can even be opened for reading, so success of the open is not
  // enough to accept a path. It must give the same error as an absent file.
  ExpectParseError(models.Folder(), Camera(L"absent"), L"modelxmlfile[" + models.Folder() + L"] cannot open.", 51);
}

TEST(Malformed, AFileWithoutAnyElementIsRefused) {
  CScratchModels models("empty");
  // From no bytes at all to a well-formed declaration and comment: none holds an element, so there
  // is no root to start from. This has its own message, apart from the syntax errors.
  for (const char* text : {"", "  \n\t\n", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n"}) {
    const std::wstring path = models.Write("model", text);
    ExpectParseError(path, Camera(L"model"), L"modelxmlfile[" + path + L"] has no element.", 70);
  }
}

// ---- edge cases of the format

TEST(Format, EntriesWithoutARootMakeTheFirstOneTheRootAndChooseNothing) {
  // With no enclosing element, Motion_Format becomes the root and the visualizer is its sibling,
  // not its child, so nothing below the root is found. The root's attributes are not evaluated
  // either: priority "high" would otherwise throw a conversion error.
  CScratchModels models("no-root");
  const auto result = Parse(models.Write("model", "<Motion_Format value=\"H264\" priority=\"high\"/>\n"
                                                  "<DLL_MotionVisualizer value=\"DecodeH264\"/>\n"),
                            Camera(L"model"));
  EXPECT_TRUE(result.Library(Kind::MotionVisualizer).name.empty());
  EXPECT_FALSE(result.motion.IsValid());
}

TEST(Format, AByteOrderMarkAndWindowsLineEndsAreAccepted) {
  CScratchModels models("bom");
  // The hex escapes end at the "<", which is no hex digit; a letter from A to F there would be
  // swallowed into the last byte. The text also ends without a final line break, which must not
  // matter.
  const auto result = Parse(models.Write("model", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<Model>\r\n"
                                                  "  <DLL_MotionVisualizer value=\"DecodeH264\">\r\n"
                                                  "    <param name=\"Label\" value=\"line\r\nbreak\"/>\r\n"
                                                  "  </DLL_MotionVisualizer>\r\n</Model>"),
                            Camera(L"model"));
  EXPECT_EQ(result.Library(Kind::MotionVisualizer).name, L"DecodeH264");
  // A line's CR LF end is one line feed, as in a file read as text.
  EXPECT_EQ(result.Library(Kind::MotionVisualizer).parameters.at(L"Label"), L"line\nbreak");
}

TEST(Format, TextIsReadAsUtf8AndReferencesAreResolved) {
  CScratchModels models("utf8");
  // The caption is nine bytes for three characters. Reading it byte by byte would give nine wide
  // characters instead.
  const auto result = Parse(models.Write("model", Model("<DLL_MotionVisualizer value=\"Decode&amp;Show\">"
                                                        "<param name=\"Caption\" value=\"\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9\"/>"
                                                        "</DLL_MotionVisualizer>")),
                            Camera(L"model"));
  EXPECT_EQ(result.Library(Kind::MotionVisualizer).name, L"Decode&Show");
  EXPECT_EQ(result.Library(Kind::MotionVisualizer).parameters.at(L"Caption"), L"\u30AB\u30E1\u30E9");
}

TEST(Format, ACameraValueKeyAbsentFromTheCameraIsSatisfiedAndDerivesNothing) {
  CScratchModels models("cameravalue");
  // Unlike value, cameravalue only tests the camera and never supplies a setting. A camera without
  // a quality passes and stays without one, 80 matches the second entry, and 60 matches neither
  // and is refused.
  const std::wstring path = models.Write("model", Model("<Motion_Quality cameravalue=\"50\"/><Motion_Quality cameravalue=\"80\"/>"));
  EXPECT_FALSE(Parse(path, Camera(L"model", CMotionConfig(L"H264", L"RTP"))).motion.HasQuality());
  EXPECT_EQ(Parse(path, Camera(L"model", CMotionConfig(L"H264", L"RTP", 80, 640, 480))).motion.GetQuality(), 80);
  ExpectParseError(path, Camera(L"model", CMotionConfig(L"H264", L"RTP", 60, 640, 480)),
                   L"BadConfig Unmatch[Motion_Quality]", 491);
}

TEST(Format, AGroupSatisfiedAsItStandsEndsTheChoiceForItsName) {
  CScratchModels models("group-order");
  // The first group matches as it stands, so the second is not considered despite its priority.
  const std::wstring path = models.Write("model", Model(
      "<Group_Decoder><Motion_Format value=\"H264\"/></Group_Decoder>"
      "<Group_Decoder priority=\"5\"><Motion_Format value=\"H264\"/>"
      "<DLL_MotionVisualizer value=\"DecodeH264\"/></Group_Decoder>"
      "<Group_Empty/>"));
  const auto result = Parse(path, Camera(L"model", CMotionConfig(L"H264", L"RTP")));
  // The first group holds no library, so an empty name proves that the second was passed over,
  // even with priority 5. The empty group shows that a group without entries is accepted as well.
  EXPECT_TRUE(result.Library(Kind::MotionVisualizer).name.empty());
}

TEST(Format, TwoGroupsOfOneNameChooseTheMatchingOne) {
  CScratchModels models("two-groups");
  // The camera's H264 rules out the first group, which leaves one candidate. No priority is needed
  // and file order does not decide.
  const std::wstring path = models.Write("model", Model(
      "<Group_Decoder><Motion_Format value=\"Mpeg4\"/><DLL_MotionVisualizer value=\"DecodeMpeg4PanasonicBB\"/></Group_Decoder>"
      "<Group_Decoder><Motion_Format value=\"H264\"/><DLL_MotionVisualizer value=\"DecodeH264\"/></Group_Decoder>"));
  EXPECT_EQ(Parse(path, Camera(L"model", CMotionConfig(L"H264", L"RTP"))).Library(Kind::MotionVisualizer).name,
            L"DecodeH264");
}

TEST(Format, ResolutionWithPriorityOneDerivesTheTextAsWritten) {
  CScratchModels models("resolution");
  // The entry stands for both 640x480 and its swapped form. Priority 1 lifts the written text
  // above the other, so a width of 640 results; without a priority the two tie, as the case
  // ResolutionAlternativesAtOnePriority shows.
  const auto result = Parse(models.Write("model", Model("<Motion_Resolution value=\"640x480\" priority=\"1\"/>")),
                            Camera(L"model", CMotionConfig(L"H264", L"RTP")));
  EXPECT_EQ(result.motion.GetResolutionWidth(), 640);
  EXPECT_EQ(result.motion.GetResolutionHeight(), 480);
}

TEST(Format, AResolutionEntryAlsoStandsForItsSwappedStarForm) {
  // "640x480" has the extra alternative "480*640", which a camera of 480 x 640 matches as is.
  CScratchModels models("resolution-swapped");
  const std::wstring path = models.Write("model", Model("<Motion_Resolution cameravalue=\"640x480\"/>"));
  EXPECT_NO_THROW(Parse(path, Camera(L"model", CMotionConfig(CMotionConfig(L"H264", L"RTP"), 480, 640))));
  // A camera of 640 x 480 gives the text "640*480". That equals neither "640x480" nor "480*640",
  // so the camera is refused although its size looks the same as the entry.
  ExpectParseError(path, Camera(L"model", CMotionConfig(CMotionConfig(L"H264", L"RTP"), 640, 480)),
                   L"BadConfig Unmatch[Motion_Resolution]", 491);
}

TEST(Format, APartsKeyListsItsExportsInAscendingOrder) {
  CScratchModels models("part-key");
  // Exports {3, 1} have the key DLL_BinaryTakerLive#1#3, which sorts after the bare key.
  const auto result = Parse(models.Write("model", Model(
      "<DLL_BinaryTakerLive value=\"Composite\"><export func=\"MotionAudio\"/><export func=\"Motion\"/></DLL_BinaryTakerLive>"
      "<DLL_BinaryTakerLive value=\"Plain\"/>")), Camera(L"model"));
  // Composite comes first in the file but second here, so the order follows the keys and not the
  // file.
  EXPECT_EQ(PartNames(result), (std::vector<std::wstring>{L"Plain", L"Composite"}));
}

// The parser only records which codes a part exports and which it depends on. It does not compare
// the two sets, so a part that names one code in both is passed on to the caller.
TEST(Format, ExportAndDependOfTheSameCodePassTheParser) {
  const auto result = Parse(TestModel("parts_export_depend"), Camera(L"parts_export_depend"));
  ASSERT_EQ(result.parts.size(), 1u);
  EXPECT_EQ(result.parts[0].exports, result.parts[0].depends);
}

TEST(Format, ControllerKeysTakePartInTheMatchingOnly) {
  CScratchModels models("controller");
  // The protocol never reaches the result, yet two equal alternatives still count as an open
  // choice and stop the parse.
  const std::wstring path = models.Write("model", Model(
      "<Controller_Protocol value=\"Http\"/><Controller_Protocol value=\"Https\"/>"));
  ExpectParseError(path, Camera(L"model"), L"BadConfig Unclear[Controller_Protocol]", 491);
}

// A library entry named like a part but longer is a library entry; its derived position never
// selects a part (it used to pick a wrong part, or one past the end of the list).
TEST(Format, ALongerNameThanThePartsIsNoPart) {
  const auto result = Parse(TestModel("longer_part_name"), Camera(L"longer_part_name"));
  EXPECT_EQ(PartNames(result), std::vector<std::wstring>{L"LiveOnly"});

  CScratchModels models("longer-name");
  // The longer name stands ahead of the real parts here, so any mix-up of positions between
  // libraries and parts would shift or drop one of the two expected names.
  const auto second = Parse(models.Write("model", Model(
      "<DLL_BinaryTakerLiveHelper value=\"Helper\"/>"
      "<DLL_BinaryTakerLive value=\"First\"><export func=\"Motion\"/></DLL_BinaryTakerLive>"
      "<DLL_BinaryTakerLive value=\"Second\"><export func=\"Audio\"/></DLL_BinaryTakerLive>")), Camera(L"model"));
  EXPECT_EQ(PartNames(second), (std::vector<std::wstring>{L"First", L"Second"}));
}

TEST(Format, NamesCompareWithLetterCase) {
  CScratchModels models("case");
  // "dll_" and "group_" are key entries; "Param" is no parameter.
  const std::wstring path = models.Write("model", Model(
      "<DLL_MotionVisualizer value=\"DecodeH264\"><Param name=\"Threads\" value=\"2\"/></DLL_MotionVisualizer>"
      "<dll_AudioWavelizer value=\"SoundG711\"/>"));
  // Both lookalikes are accepted without an error and simply have no effect: the parameter is not
  // collected and the library is not chosen.
  const auto result = Parse(path, Camera(L"model"));
  EXPECT_TRUE(result.Library(Kind::MotionVisualizer).parameters.empty());
  EXPECT_TRUE(result.Library(Kind::AudioWavelizer).name.empty());
  // As "group_Decoder" is no group, it is checked like a plain entry, and without a value it is
  // refused.
  CScratchModels groups("case-group");
  ExpectParseError(groups.Write("model", Model("<group_Decoder/>")), Camera(L"model"),
                   L"node[group_Decoder] not have value nor cameravalue.", 260);
}

// "DLL_BinaryTakerLive#1" is a well-formed element name: a library entry, however much its
// derived key looks like a part's.
TEST(Format, ALibraryEntryNamedLikeAPartKeyIsNoPart) {
  CScratchModels models("hash-name");
  // The suffix "#1" is just what the key of a part exporting Motion alone would have. If parts
  // were recognised by their key text, X would turn up in the list beside Only.
  const auto result = Parse(models.Write("model", Model(
      "<DLL_BinaryTakerLive#1 value=\"X\"/>"
      "<DLL_BinaryTakerLive value=\"Only\"><export func=\"Audio\"/></DLL_BinaryTakerLive>")), Camera(L"model"));
  EXPECT_EQ(PartNames(result), std::vector<std::wstring>{L"Only"});
}

// Characters whose low byte is markup (U+3022 ends in '"', U+3000 in a NUL, U+4E00 in a NUL)
// are plain text of the UTF-8 file.
TEST(Format, JapaneseTextInAttributeValuesIsReadIntact) {
  CScratchModels models("japanese");
  const std::string text = "\xE4\xB8\x80\xE3\x80\x80\xE3\x80\xA2";  // U+4E00 U+3000 U+3022
  // The same text goes into a plain entry, a library name and a parameter value, so each way an
  // attribute is read has to keep it intact.
  const auto result = Parse(models.Write("model", Model(
      "<Camera_Maker value=\"" + text + "\"/>"
      "<DLL_MotionVisualizer value=\"Decode" + text + "\"><param name=\"Caption\" value=\"" + text + "\"/>"
      "</DLL_MotionVisualizer>")), Camera(L"model"));
  EXPECT_EQ(result.Library(Kind::MotionVisualizer).name, L"Decode\u4E00\u3000\u3022");
  EXPECT_EQ(result.Library(Kind::MotionVisualizer).parameters.at(L"Caption"), L"\u4E00\u3000\u3022");
}

// Many alternatives of one key give the answers of few, in the same order: the last value of
// the camera's key matches, and among derivable ones the highest priority wins.
TEST(Format, TensOfThousandsOfAlternativesOfOneKey) {
  CScratchModels models("many");
  // Writes the values 1 to 40000, all with priority 0 except the one at index 20000, which has the
  // value 20001 and priority 1. A camera without a frame rate must therefore get 20001. One with
  // 40000 matches the very last entry, and one with 40001 matches none.
  const std::wstring path = WideByPython(models, "many.xml",
      "import sys\n"
      "n = 40000\n"
      "body = ''.join('<Motion_Fps value=\"%d\" priority=\"%d\"/>' % (i + 1, 1 if i == n // 2 else 0) for i in range(n))\n"
      "open(sys.argv[1], 'w').write('<Model>' + body + '</Model>')\n");
  EXPECT_EQ(Parse(path, Camera(L"many", CMotionConfig(L"H264", L"Rtp"))).motion.GetFpsNumerator(), 20001);
  EXPECT_EQ(Parse(path, Camera(L"many", CMotionConfig(L"H264", L"Rtp", L"40000"))).motion.GetFpsNumerator(), 40000);
  ExpectParseError(path, Camera(L"many", CMotionConfig(L"H264", L"Rtp", L"40001")), L"BadConfig Unmatch[Motion_Fps]", 491);
}

// ---- hostile files: refused at once and cleanly, without running the stack out

TEST(Hostile, AModelFileThatIsNoRegularFileFailsAtOnce) {
  CScratchModels models("fifo");
  const std::wstring path = models.Path("fifo");
  ASSERT_EQ(mkfifo(platform::WideToUtf8(path).c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits until a writer appears, so the parse runs on its own
  // thread and the test can notice a hang instead of hanging too.
  auto parse = std::async(std::launch::async, [&] {
    ExpectParseError(path, Camera(L"fifo"), L"modelxmlfile[" + path + L"] cannot open.", 51);
  });
  // Ten seconds is only an upper bound; a parser that refuses the FIFO is ready at once and the
  // wait ends early.
  if (parse.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the parse blocks on a FIFO";
    // Release the blocked reader: a writer that opens and closes gives it the end of data.
    const int fd = ::open(platform::WideToUtf8(path).c_str(), O_WRONLY | O_NONBLOCK);
    // With O_NONBLOCK the open fails instead of waiting when no reader is there, so a negative
    // descriptor is possible and is not closed.
    if (fd >= 0) ::close(fd);
  }
  // Waits for the thread and rethrows what it threw. The thread uses path by reference, so it must
  // end before this scope does.
  parse.get();
}

// Each hostile file (testing/fuzzreplay) is refused as any malformed file would be.
TEST(Hostile, FilesMadeToRunTheStackOutAreRefusedCleanly) {
  CScratchModels models("hostile");
  // Sets a resolution of its own so that the resolution entries of the files are really compared
  // with something.
  const CCameraConfigSet withResolution = Camera(L"r", CMotionConfig(L"H264", L"Rtp", L"30", 640, 480));
  for (const auto& file : fuzzreplay::WriteHostileModelFiles(models.path())) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const std::wstring path = platform::Utf8ToWide(file.string());
    // True when the name starts with "deep_": searching backwards from position 0 can find the
    // prefix there or nowhere. The name decides which kind of refusal is expected.
    if (name.rfind("deep_", 0) == 0) {
      ExpectParseError(path, withResolution, L"elements nested too deeply", 65);
    } else if (name == "long_resolution.xml") {
      // Just a value: it matches no camera's resolution.
      ExpectParseError(path, withResolution, L"BadConfig Unmatch[Motion_Resolution]", 491);
    } else {
      // Two sides that do not fit an int fail like any such number of the file.
      EXPECT_THROW(Parse(path, withResolution), boost::bad_lexical_cast);
    }
  }
  // Real files nest a few levels; the limit leaves them room.
  std::string nested = "<DLL_MotionVisualizer value=\"Deep\"/>";
  // Wraps the library in 60 groups, from Group_G0 inside to Group_G59 outside. With the root and
  // the library itself that makes 62 levels, which must stay below the nesting limit, and the
  // library at the bottom must still be chosen.
  for (int i = 0; i < 60; ++i) nested = "<Group_G" + std::to_string(i) + ">" + nested + "</Group_G" + std::to_string(i) + ">";
  EXPECT_EQ(Parse(models.Write("fine", Model(nested)), Camera(L"fine")).Library(Kind::MotionVisualizer).name, L"Deep");
}

// ---- the function-code table

TEST(FuncCodes, EveryTextNamesItsCodeAndTheTableIsBuiltOnce) {
  const std::map<std::wstring, Code> expected = {
      {L"Motion", Code::Motion},           {L"Audio", Code::Audio},
      {L"MotionAudio", Code::MotionAudio}, {L"MotionRetry", Code::MotionRetry},
      {L"AudioRetry", Code::AudioRetry},   {L"MotionAudioRetry", Code::MotionAudioRetry},
      {L"Image", Code::Image},             {L"Check", Code::Check},
  };
  std::vector<const std::map<std::wstring, Code>*> seen(8);
  std::vector<std::thread> threads;
  // Eight threads ask for the table at about the same time. Each writes only its own slot of a
  // vector that is not resized, so no lock is needed; i is captured by value because the loop goes
  // on changing it.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &CModelXmlParser::FuncCodeFromText(); });
  for (auto& thread : threads) thread.join();
  // Addresses are compared, not contents: equal pointers show that every caller got the same table
  // and no thread built a second one.
  for (const auto* table : seen) EXPECT_EQ(table, &CModelXmlParser::FuncCodeFromText());
  EXPECT_EQ(CModelXmlParser::FuncCodeFromText(), expected);
}

TEST(Concurrency, SeveralThreadsParseAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::wstring> chosen(6);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    // Neighbouring threads use different formats, odd ones H264 and even ones Mpeg4. If parses
    // shared working data, a thread could end up with its neighbour's decoder; with equal cameras
    // that would go unnoticed.
    threads.emplace_back([&, i] {
      const CMotionConfig motion(i % 2 ? L"H264" : L"Mpeg4", L"RTP");
      chosen[i] = Parse(TestModel("every_element"), Camera(L"every_element", motion)).Library(Kind::MotionVisualizer).name;
    });
  }
  // All threads must be joined before the names are read, and before the vectors they refer to go
  // out of scope.
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    EXPECT_EQ(chosen[i], i % 2 ? L"DecodeH264" : L"DecodeMpeg4PanasonicBB");
  }
}

}  // namespace

// What a model file answers: the quick scan of id and version, and the full read with its
// rules for the controller, audio, event, stream and discovery entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ModelCatalog/ModelInfo.h"
#include "ModelFiles.h"

using namespace ModelCatalog;

namespace {

// A controller group with all nine entries, which the tests repeat or cut down. Tilt with "TRUE"
// and the absolute position with a plain value are written that way so that they read as false.
const std::string kController =
    "<Group_Controller>"
    "<Controller_Pan cameravalue=\"true\"/><Controller_Tilt cameravalue=\"TRUE\"/>"
    "<Controller_Zoom cameravalue=\"true\"/><Controller_Home cameravalue=\"false\"/>"
    "<Controller_ContinuousPanTilt cameravalue=\"true\"/>"
    "<Controller_ContinuousZoom cameravalue=\"true\"/>"
    "<Controller_AbsolutePosition value=\"true\"/><Controller_MoveToCenter cameravalue=\"true\"/>"
    "<Controller_PresetMaxNumber cameravalue=\"16\"/></Group_Controller>";

// Removes the first occurrence of the part. The part must be there: otherwise erase throws, so a
// test whose text no longer matches fails instead of checking an unchanged file.
std::string Without(std::string text, const std::string& part) {
  return text.erase(text.find(part), part.size());
}

}  // namespace

class ModelInfo : public testing::Test {
 protected:
  // Overwrites the same file and initializes the same object again, so one test can go through
  // many contents. Nothing is judged here; the read happens when the caller asks a question, and
  // Answers() has to be called again after each Open.
  CModelInfo& Open(const std::string& content) {
    info.Initialize(files.Write("model/cam01.xml", content));
    return info;
  }
  CModelFiles files{"model-info"};
  CModelInfo info;
};

// Groups that are absent are no error: their flags stay false, their counts 0 and their lists
// empty.
TEST_F(ModelInfo, ReadsTheIdentityEntries) {
  const CModelAnswers* a = Open(CModelFiles::Model("4711")).Answers();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->version, L"1.2");
  EXPECT_EQ(a->makerName, L"Maker");
  EXPECT_EQ(a->modelName, L"Cam");
  EXPECT_EQ(a->modelId, 4711u);
  EXPECT_FALSE(a->pan);
  EXPECT_EQ(a->presetMoveCount, 0u);
  EXPECT_TRUE(a->motionFormats.empty());
  EXPECT_TRUE(info.IsLoaded());
}

// Each entry is first cut out of a good file and then put in a second time through the body. Both
// must fail the whole read, so neither a default nor the first of two is used.
TEST_F(ModelInfo, IdentityEntriesMustBeThereOnce) {
  for (const char* entry : {"InfoVersion", "Camera_Maker", "Camera_Model", "Camera_ModelID"}) {
    const std::string model = CModelFiles::Model("1");
    // The space after the name keeps "Camera_Model" from matching "Camera_ModelID".
    const std::size_t at = model.find(std::string("<") + entry + " ");
    // From the opening bracket up to and including the line break, so the entry is removed or
    // repeated as a whole line.
    const std::string line = model.substr(at, model.find('\n', at) - at + 1);
    EXPECT_EQ(Open(Without(model, line)).Answers(), nullptr) << "missing " << entry;
    EXPECT_EQ(Open(CModelFiles::Model("1", line)).Answers(), nullptr) << "repeated " << entry;
  }
}

TEST_F(ModelInfo, ControllerFlagsAreExactlyTrue) {
  const CModelAnswers* a = Open(CModelFiles::Model("1", kController)).Answers();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->pan);
  EXPECT_FALSE(a->tilt) << "\"TRUE\" is not \"true\"";
  EXPECT_TRUE(a->relativeZoom);
  EXPECT_FALSE(a->homePosition);
  EXPECT_TRUE(a->continuousPanTilt);
  EXPECT_TRUE(a->continuousZoom);
  EXPECT_FALSE(a->absolutePosition) << "only the camera value counts";
  EXPECT_TRUE(a->centering);
  EXPECT_EQ(a->presetMoveCount, 16u);
}

// The removed entry says "false", yet leaving it out is not the same: a single controller group
// must be complete or the file has no answers. The second call shows that the failure stays.
TEST_F(ModelInfo, ControllerLackingAnEntryIsAWrongFileEveryTime) {
  Open(CModelFiles::Model("1", Without(kController, "<Controller_Home cameravalue=\"false\"/>")));
  EXPECT_EQ(info.Answers(), nullptr);
  EXPECT_EQ(info.Answers(), nullptr);
  EXPECT_FALSE(info.IsLoaded());
  std::uint32_t id = 0;
  EXPECT_TRUE(info.GetModelId(id)) << "the quick scan still answers";
  EXPECT_EQ(id, 1u);
}

// Both groups are complete, but they are neither merged nor is the first one taken. The file stays
// valid and answers as if it had no controller, unlike a single group with a missing entry.
TEST_F(ModelInfo, TwoControllerGroupsMeanNoController) {
  const CModelAnswers* a = Open(CModelFiles::Model("1", kController + kController)).Answers();
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->pan);
  EXPECT_FALSE(a->centering);
  EXPECT_EQ(a->presetMoveCount, 0u);
}

// The two H264 groups are collected under one format, which is listed once at its first place.
// Ordinary values are taken from the group and from the groups directly inside it.
TEST_F(ModelInfo, MotionGroupsCollectByFormat) {
  const CModelAnswers* a =
      Open(CModelFiles::Model(
               "1",
               "<Group_MotionAudio><Motion_Format value=\"H264\"/><Motion_Transport value=\"RTP\"/>"
               "<Motion_Resolution cameravalue=\"640x480\"/><Motion_Fps value=\"30\"/>"
               "<Motion_Fps value=\"\"/><Motion_Fps value=\"30\"/>"
               "<Group_Size><Motion_Resolution value=\"1280x720\"/>"
               "<Group_Deeper><Motion_Resolution value=\"1x1\"/></Group_Deeper></Group_Size>"
               "</Group_MotionAudio>"
               "<Group_MotionAudio><Motion_Format value=\"H264\"/><Motion_Transport value=\"RTP\"/>"
               "<Group_Audio><Audio_Transport value=\"HTTP\"/></Group_Audio>"
               "</Group_MotionAudio>"
               "<Group_MotionAudio><Motion_Format value=\"JPEG\"/><Motion_Transport value=\"HTTP\"/>"
               "</Group_MotionAudio>"))
          .Answers();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->motionFormats, (CTextList{L"H264", L"JPEG"}));
  // Each stream group adds its one transport, so the same transport appears once per group and
  // duplicates stay.
  EXPECT_EQ(CModelInfo::Values(a->motionValues, L"H264", L"motion_transport"),
            (CTextList{L"RTP", L"RTP"}));
  // Of the three sizes, 640x480 is a camera value and 1x1 lies two groups deep, so 1280x720 is
  // left.
  EXPECT_EQ(CModelInfo::Values(a->motionValues, L"H264", L"motion_resolution"),
            (CTextList{L"1280x720"})) << "camera values and deeper groups are not collected";
  // The entries are "30", "" and "30" again; the empty one and the repeated one are dropped.
  EXPECT_EQ(CModelInfo::Values(a->motionValues, L"H264", L"motion_fps"), (CTextList{L"30"}));
  EXPECT_EQ(CModelInfo::Values(a->motionValues, L"H264", L"audio_transport"), (CTextList{L"HTTP"}));
  EXPECT_FALSE(a->audioIn) << "only a direct audio transport means audio in";
  // A format or a key without values gives an empty list. The format must match in case.
  EXPECT_TRUE(CModelInfo::Values(a->motionValues, L"h264", L"motion_transport").empty());
  EXPECT_TRUE(CModelInfo::Values(a->motionValues, L"JPEG", L"motion_fps").empty());
}

// Each text breaks the rule in one way: no format, no transport, two formats, and for images no
// transport and two transports. One such group fails the whole file; it is not just skipped.
TEST_F(ModelInfo, StreamGroupsNeedOneFormatAndOneTransport) {
  const char* groups[] = {
      "<Group_MotionAudio><Motion_Transport value=\"RTP\"/></Group_MotionAudio>",
      "<Group_MotionAudio><Motion_Format value=\"A\"/></Group_MotionAudio>",
      "<Group_MotionAudio><Motion_Format value=\"A\"/><Motion_Format value=\"B\"/>"
      "<Motion_Transport value=\"RTP\"/></Group_MotionAudio>",
      "<Group_Image><Image_Format value=\"JPEG\"/></Group_Image>",
      "<Group_Image><Image_Format value=\"JPEG\"/><Image_Transport value=\"HTTP\"/>"
      "<Image_Transport value=\"HTTPS\"/></Group_Image>"};
  for (const char* group : groups) EXPECT_EQ(Open(CModelFiles::Model("1", group)).Answers(), nullptr) << group;
}

// Event values lose empties and repeats in order of appearance, so "3", "", "5", "3" becomes 3 and
// 5. Discovery names are kept as they stand, including the empty and the repeated one, and they
// win over the checker's model name "P".
TEST_F(ModelInfo, AudioEventImageAndDiscovery) {
  const CModelAnswers* a =
      Open(CModelFiles::Model(
               "1",
               "<Group_MotionAudio><Motion_Format value=\"MPEG4\"/><Motion_Transport value=\"RTP\"/>"
               "<Audio_Transport value=\"RTP\"/><Audio_Format value=\"G726\"/></Group_MotionAudio>"
               "<Group_AudioSender><DLL_BinarySender value=\"x.dll\"/></Group_AudioSender>"
               "<Group_Event><Event_PreImage value=\"3\"/><Event_PreImage value=\"\"/>"
               "<Event_PreImage value=\"5\"/><Event_PreImage value=\"3\"/></Group_Event>"
               "<Group_Image><Image_Format value=\"JPEG\"/><Image_Transport value=\"HTTP\"/>"
               "<Image_Quality value=\"50\"/><Group_Q><Image_Quality value=\"80\"/></Group_Q>"
               "</Group_Image>"
               "<Register_Discovery><Group_OnvifDeviceDiscovery><Group_ResponseParameter>"
               "<Name value=\"A\"/><Name value=\"\"/><Name value=\"A\"/>"
               "</Group_ResponseParameter></Group_OnvifDeviceDiscovery></Register_Discovery>"
               "<Register_Discovery><Group_OnvifDeviceDiscovery><Group_ResponseParameter>"
               "<Name value=\"second\"/></Group_ResponseParameter></Group_OnvifDeviceDiscovery>"
               "</Register_Discovery>"
               "<DLL_CameraConfigChecker value=\"c.dll\"><param name=\"model\" value=\"P\"/>"
               "</DLL_CameraConfigChecker>"))
          .Answers();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->audioIn);
  EXPECT_TRUE(a->audioOut);
  EXPECT_TRUE(a->ftp);
  EXPECT_EQ(a->eventPreImages, (CTextList{L"3", L"5"}));
  EXPECT_EQ(CModelInfo::Values(a->motionValues, L"MPEG4", L"audio_format"), (CTextList{L"G726"}));
  EXPECT_EQ(a->imageFormats, (CTextList{L"JPEG"}));
  EXPECT_EQ(CModelInfo::Values(a->imageValues, L"JPEG", L"image_transport"), (CTextList{L"HTTP"}));
  // The list is a copy, so sorting leaves the answers alone. The order between a direct value and
  // one from an inner group is not part of what is checked.
  auto quality = CModelInfo::Values(a->imageValues, L"JPEG", L"image_quality");
  std::sort(quality.begin(), quality.end());
  EXPECT_EQ(quality, (CTextList{L"50", L"80"}));
  EXPECT_EQ(a->discoveryNames, (CTextList{L"A", L"", L"A"})) << "first group only, all names";
}

// Without a discovery group the checker's "model" parameter supplies the single name. Without
// either the list is empty and the file is still valid.
TEST_F(ModelInfo, DiscoveryFallsBackToTheCheckerModel) {
  const std::string checker =
      "<DLL_CameraConfigChecker value=\"c.dll\"><param name=\"model\" value=\"P\"/>"
      "</DLL_CameraConfigChecker>";
  const CModelAnswers* a = Open(CModelFiles::Model("1", checker)).Answers();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->discoveryNames, (CTextList{L"P"}));
  a = Open(CModelFiles::Model("1", "<Group_Event/><Group_Event/>")).Answers();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->discoveryNames.empty());
  EXPECT_FALSE(a->ftp) << "two event groups mean no event recording";
}

// The text breaks off inside a tag, so no element tree can be built. The quick scan only searches
// the text and finds both entries before the break.
TEST_F(ModelInfo, QuickScanAnswersWhereTheFullReadFails) {
  Open("<Model><InfoVersion value=\"9.9\"/><Camera_ModelID value=\"12\"/><broken");
  std::wstring version;
  std::uint32_t id = 0;
  EXPECT_TRUE(info.GetVersion(version));
  EXPECT_EQ(version, L"9.9");
  EXPECT_TRUE(info.GetModelId(id));
  EXPECT_EQ(id, 12u);
  EXPECT_EQ(info.Answers(), nullptr);
}

// The quick scan looks for the exact spelling and misses the upper-case entry. It still returns
// true, which means that the file could be read, and gives 0. The full read ignores the case of
// names and finds 77.
TEST_F(ModelInfo, QuickScanIsCaseExactUntilLoaded) {
  std::string text = CModelFiles::Model("77");
  const std::size_t at = text.find("Camera_ModelID");
  // The new name has the same 14 characters in length, so the rest of the entry stays untouched.
  text.replace(at, 14, "CAMERA_MODELID");
  Open(text);
  std::uint32_t id = 99;
  EXPECT_TRUE(info.GetModelId(id));
  EXPECT_EQ(id, 0u);
  ASSERT_NE(info.Answers(), nullptr);
  EXPECT_TRUE(info.GetModelId(id));
  EXPECT_EQ(id, 77u) << "loaded objects answer from the full read";
}

// When the file cannot be read, the calls return false and leave the caller's variables as they
// were. A folder with a model file's name is treated the same way.
TEST_F(ModelInfo, MissingFileAndFolder) {
  info.Initialize(files.Wide("absent.xml"));
  std::wstring version = L"kept";
  std::uint32_t id = 5;
  EXPECT_FALSE(info.GetVersion(version));
  EXPECT_FALSE(info.GetModelId(id));
  EXPECT_EQ(version, L"kept");
  EXPECT_EQ(id, 5u);
  EXPECT_EQ(info.Answers(), nullptr);
  EXPECT_EQ(info.FileName(), L"absent.xml");
  std::filesystem::create_directories(files.path() / "dir.xml");
  info.Initialize(files.Wide("dir.xml"));
  EXPECT_FALSE(info.GetModelId(id));
}

// The name is cut from the path text alone, so it is known even for files that do not exist. Its
// case is kept, and an object without a file gives an empty name.
TEST_F(ModelInfo, FileNameHasNoFolder) {
  info.Initialize(L"/opt/KestraLib/model/cam01.xml");
  EXPECT_EQ(info.FileName(), L"cam01.xml");
  info.Initialize(L"plain.XML");
  EXPECT_EQ(info.FileName(), L"plain.XML");
  EXPECT_EQ(CModelInfo().FileName(), L"");
}

// The first group is good and the second one is empty, so the read fails with H264 possibly
// collected already. After the file is mended, leftovers would show as two RTP entries instead of
// one.
TEST_F(ModelInfo, FailedReadLeavesNothingForTheNextRead) {
  const std::string group =
      "<Group_MotionAudio><Motion_Format value=\"H264\"/><Motion_Transport value=\"RTP\"/>"
      "</Group_MotionAudio>";
  Open(CModelFiles::Model("1", group + "<Group_MotionAudio/>"));
  EXPECT_EQ(info.Answers(), nullptr);
  // Replaced on disk without a new Initialize: after a failed read the next question reads the
  // file again.
  files.Write("model/cam01.xml", CModelFiles::Model("1", group));
  const CModelAnswers* a = info.Answers();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(CModelInfo::Values(a->motionValues, L"H264", L"motion_transport"), (CTextList{L"RTP"}));
}

// The first file is fully loaded before the switch. Pan must go back to false, because the second
// file has no controller group that would overwrite it.
TEST_F(ModelInfo, InitializeForgetsTheEarlierFile) {
  ASSERT_NE(Open(CModelFiles::Model("1", kController)).Answers(), nullptr);
  info.Initialize(files.Write("model/other.xml", CModelFiles::Model("2")));
  EXPECT_FALSE(info.IsLoaded());
  const CModelAnswers* a = info.Answers();
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->pan);
  EXPECT_EQ(a->modelId, 2u);
}

// One text, the key to look for in it, and the value expected; an empty value stands for nothing
// found as well as for an empty entry.
struct ScanCase {
  const char* text;
  const wchar_t* key;
  const wchar_t* value;
};

// The key is searched as plain text, so a mention inside a comment counts. The next double-quoted
// text is taken even from another element: in the third case 7 comes from X. Single quotes and an
// unclosed quote give nothing.
TEST(QuickScan, TakesTheFirstOccurrenceAsText) {
  const ScanCase cases[] = {
      {"<Camera_ModelID value=\"42\"/>", L"Camera_ModelID", L"42"},
      {"<!-- Camera_ModelID value=\"3\" was old --><Camera_ModelID value=\"42\"/>", L"Camera_ModelID", L"3"},
      {"<!-- Camera_ModelID --><X value=\"7\"/><Camera_ModelID value=\"42\"/>", L"Camera_ModelID", L"7"},
      {"<Camera_ModelID value='42'/>", L"Camera_ModelID", L""},
      {"<Camera_ModelID cameravalue=\"5\"/>", L"Camera_ModelID", L"5"},
      {"<Camera_ModelID value=\"42", L"Camera_ModelID", L""},
      {"<Camera_ModelID/>", L"Camera_ModelID", L""},
      {"<camera_modelid value=\"42\"/>", L"Camera_ModelID", L""},
      {"<InfoVersion value=\"\"/>", L"InfoVersion", L""},
      {"<InfoVersion\n  value =\n \"2.0 beta\"/>", L"InfoVersion", L"2.0 beta"},
  };
  for (const ScanCase& c : cases) {
    // Widens byte by byte, which is enough because the texts are plain ASCII.
    const std::wstring text(c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(ScanQuotedValue(text, c.key), c.value) << c.text;
  }
}

// Leading blanks are skipped and reading stops at the first character that is no digit. Values too
// large are cut to the limit: 4294967296 gives 4294967295 unsigned. Negative ones wrap when read
// unsigned, so -2147483649 becomes 4294967296 - 2147483649 = 2147483647. Leading zeros do not mean
// octal.
TEST(DecimalReading, SignedAndUnsigned) {
  const struct {
    const wchar_t* text;
    std::int32_t asSigned;
    std::uint32_t asUnsigned;
  } cases[] = {
      {L"42", 42, 42},          {L"  7x", 7, 7},          {L"", 0, 0},
      {L"x1", 0, 0},            {L"+3", 3, 3},            {L"-1", -1, 4294967295u},
      {L"2147483648", 2147483647, 2147483648u},            {L"-2147483649", INT32_MIN, 2147483647u},
      {L"4294967296", 2147483647, 4294967295u},            {L"0012", 12, 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadSignedDecimal(c.text), c.asSigned) << c.text;
    EXPECT_EQ(ReadUnsignedDecimal(c.text), c.asUnsigned) << c.text;
  }
}

// The element tree of a model file: groups by exact-case prefix, lower-cased names, the one
// attribute of a leaf, and the configuration-checker parameters.
#include <gtest/gtest.h>

#include "ModelCatalog/ModelXmlReader.h"
#include "ModelFiles.h"
#include "fuzzreplay/HostileModelFiles.h"

using namespace ModelCatalog;
using namespace std::string_literals;

// Each test gets a new reader and a folder of its own, so parameters collected in one test cannot
// reach another.
class ModelXmlReader : public testing::Test {
 protected:
  // Returns the tree by value; the checker parameters stay in the reader and are fetched from it
  // after the call.
  CModelXmlNode Read(const std::string& content) {
    files.Write("m.xml", content);
    return reader.Read(files.path() / "m.xml");
  }
  CModelFiles files{"xml-reader"};
  CModelXmlReader reader;
};

// The prefix is compared as written, but the entry is filed under its lower-cased name. Both
// spellings therefore land in one list, while the second is a leaf whose inner entry is dropped.
// Lookups have to use lower-case names.
TEST_F(ModelXmlReader, GroupsNeedTheExactCasePrefix) {
  const CModelXmlNode root = Read(
      "<r><Group_Controller><Controller_Pan cameravalue=\"true\"/></Group_Controller>"
      "<group_controller><Controller_Tilt cameravalue=\"true\"/></group_controller>"
      "<Register_Discovery><Name value=\"n\"/></Register_Discovery></r>");
  const auto& controllers = root.Entries(L"group_controller");
  ASSERT_EQ(controllers.size(), 2u);
  EXPECT_EQ(controllers[0].Entries(L"controller_pan").size(), 1u);
  EXPECT_TRUE(controllers[1].children.empty()) << "a lower-case prefix makes a leaf";
  EXPECT_EQ(controllers[1].Attribute(L"cameravalue"), L"");
  ASSERT_EQ(root.Entries(L"register_discovery").size(), 1u);
  EXPECT_EQ(root.Entries(L"register_discovery")[0].Entries(L"name")[0].Attribute(L"value"), L"n");
}

// Entries of one name keep their order in the document even when another entry stands between
// them.
TEST_F(ModelXmlReader, NamesOfAnyCaseShareOneListInDocumentOrder) {
  const CModelXmlNode root = Read(
      "<r><Motion_Format value=\"H264\"/><Other value=\"x\"/>"
      "<MOTION_FORMAT value=\"JPEG\"/><Ｆｕｌｌ value=\"w\"/></r>");
  const auto& formats = root.Entries(L"motion_format");
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].Attribute(L"value"), L"H264");
  EXPECT_EQ(formats[1].Attribute(L"value"), L"JPEG");
  EXPECT_EQ(formats[1].name, L"motion_format");
  EXPECT_EQ(root.Entries(L"ｆｕｌｌ").size(), 1u) << "full-width letters are lower-cased too";
}

// The camera value wins when both are present, and a plain value is kept only when it stands
// alone. With neither, an empty camera value is stored. Attribute names are case-exact, so "Value"
// is not seen. Children of an element that is no group are dropped and not moved up.
TEST_F(ModelXmlReader, LeafKeepsOneAttribute) {
  const CModelXmlNode root = Read(
      "<r><Both value=\"v\" cameravalue=\"c\"/><Value value=\"v\"/><Camera cameravalue=\"c\"/>"
      "<Neither other=\"o\"/><CaseDiffers Value=\"v\"/>"
      "<WithChildren value=\"v\"><Inner value=\"i\"/></WithChildren></r>");
  // Copies the attributes of the first entry; at() throws when there is none, so a missing entry
  // fails the test.
  auto only = [&](const wchar_t* name) { return root.Entries(name).at(0).attributes; };
  EXPECT_EQ(only(L"both"), (std::unordered_map<std::wstring, std::wstring>{{L"cameravalue", L"c"}}));
  EXPECT_EQ(only(L"value"), (std::unordered_map<std::wstring, std::wstring>{{L"value", L"v"}}));
  EXPECT_EQ(only(L"camera"), (std::unordered_map<std::wstring, std::wstring>{{L"cameravalue", L"c"}}));
  EXPECT_EQ(only(L"neither"), (std::unordered_map<std::wstring, std::wstring>{{L"cameravalue", L""}}));
  EXPECT_EQ(only(L"casediffers"), (std::unordered_map<std::wstring, std::wstring>{{L"cameravalue", L""}}));
  EXPECT_TRUE(root.Entries(L"withchildren").at(0).children.empty());
  EXPECT_TRUE(root.Entries(L"inner").empty());
}

// The byte order mark before the root is skipped, and the entities become "&" and U+4E00.
TEST_F(ModelXmlReader, TextIsReadAsUtf8WithEntities) {
  // U+3022 has the low byte of a double quote; it must stay inside its value.
  const CModelXmlNode root =
      Read("\xEF\xBB\xBF<r><Camera_Maker value=\"カメラ\xE3\x80\xA2 &amp; &#x4E00;\"/>text</r>");
  ASSERT_EQ(root.Entries(L"camera_maker").size(), 1u);
  EXPECT_EQ(root.Entries(L"camera_maker")[0].Attribute(L"value"), L"カメラ\x3022 & 一");
  EXPECT_EQ(root.children.size(), 1u) << "text content makes no entry";
}

// The first value of a name stays, within one checker and across checkers, so "b" is 2 and not
// "later". Left out are the parameter without a value, the one written "Param", and everything
// under the checker that has no value. A longer element name such as the one ending in 2 still
// counts as a checker.
TEST_F(ModelXmlReader, ConfigurationCheckerParameters) {
  Read("<r><DLL_CameraConfigChecker value=\"a.dll\">"
       "<param name=\"model\" value=\"first\"/><param name=\"model\" value=\"second\"/>"
       "<param name=\"port\"/><Param name=\"x\" value=\"y\"/><param name=\"b\" value=\"2\"/>"
       "</DLL_CameraConfigChecker>"
       "<DLL_CameraConfigCheckerNoValue><param name=\"c\" value=\"3\"/>"
       "</DLL_CameraConfigCheckerNoValue>"
       "<DLL_CameraConfigChecker2 value=\"b.dll\"><param name=\"b\" value=\"later\"/>"
       "<param name=\"d\" value=\"4\"/></DLL_CameraConfigChecker2></r>");
  EXPECT_EQ(reader.Parameters(), (std::map<std::wstring, std::wstring>{
                                     {L"model", L"first"}, {L"b", L"2"}, {L"d", L"4"}}));
}

// An empty root is the one sign of failure, the same for a syntax error, a blank text, a missing
// file and a folder.
TEST_F(ModelXmlReader, BrokenEmptyAndMissingFilesGiveAnEmptyRoot) {
  // The s suffix keeps the NUL byte and the text after it; a plain literal would end there and
  // test an empty file.
  const std::string contents[] = {"<r><a value=\"1\"></r", "", "   \n", "<r><a value='1'/>",
                                  "\0<r><a value=\"1\"/></r>"s};
  for (const std::string& content : contents) EXPECT_TRUE(Read(content).Empty()) << content;
  EXPECT_FALSE(Read("<r><a value=\"1\"/></r>\0junk"s).Empty())
      << "the text ends at the first NUL byte";
  EXPECT_TRUE(reader.Read(files.path() / "absent.xml").Empty());
  std::filesystem::create_directories(files.path() / "folder.xml");
  EXPECT_TRUE(reader.Read(files.path() / "folder.xml").Empty());
}

// The checker element is complete and correct, and the error comes only after it.
TEST_F(ModelXmlReader, SyntaxErrorCollectsNoParameters) {
  Read("<r><DLL_CameraConfigChecker value=\"a\"><param name=\"model\" value=\"m\"/>"
       "</DLL_CameraConfigChecker><broken value=\"x\"></r>");
  // The parser reads the whole text before the tree is built, so a syntax error leaves none.
  EXPECT_TRUE(reader.Parameters().empty());
}

// Files made to run a recursive reader out of stack are malformed files: an empty root.
TEST_F(ModelXmlReader, DeeplyNestedFilesGiveAnEmptyRoot) {
  for (const auto& file : fuzzreplay::WriteHostileModelFiles(files / "hostile")) {
    // True when the name starts with "deep_". The comparison below works both ways: those files
    // must give an empty root and every other hostile file must give a filled one.
    const bool deep = file.filename().string().rfind("deep_", 0) == 0;
    EXPECT_EQ(reader.Read(file).Empty(), deep) << file.filename();
  }
  // Real files nest a few levels; the limit leaves them room.
  std::string nested = "<Camera_Model value=\"deep\"/>";
  // Each pass wraps the text once more, so with the root element the entry ends up below 61
  // levels.
  for (int i = 0; i < 60; ++i) nested = "<Group_G>" + nested + "</Group_G>";
  EXPECT_FALSE(Read("<Model>" + nested + "</Model>").Empty());
}

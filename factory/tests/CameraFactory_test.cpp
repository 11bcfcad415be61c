/*
 * Tests the camera factory from end to end: a model file is found and parsed, a configuration is
 * derived from it, and plug-ins are loaded and initialised on request. Most tests use test
 * plug-ins with small test models; the last group uses the real plug-ins and the model files of
 * the build. Expected errors are checked down to source file and line, which shows the layer that
 * raised them: the factory, the parser, the composition or the loader. The proxy tests write the
 * process's registry file before they create a factory, because its content changes the parameters
 * the factory hands out.
 */
#include "KestraLib/CameraFactory.h"
#include "KestraLib/DynamicLoader.h"
#include "KestraLib/Exception.h"
#include "ModelTestSupport.h"
#include "platform/registry.h"
#include "platform/wave.h"
#include "testhost/Probe.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace KestraLib;
using ModelTest::Camera;
using ModelTest::CScratchModels;
using ModelTest::ExpectInstallError;
using Kind = CModelXmlParser::enLibraryKind;
using Code = IBinaryTakerLive::enFuncCode;

const CTimeStamp kStamp(2012, 3, 4, 5, 6, 7, 8);

// Test cameras: plug-ins from the test modules, models from the tree's test models.
CPathConfig TestPaths() { return CPathConfig(KestraTest::TestModuleFolder(), ModelTest::TestModelFolder()); }
// Run-time cameras: the real plug-ins and the run-time model files of the build.
CPathConfig RuntimePaths() { return CPathConfig(KestraTest::KestraLibFolder(), ModelTest::RuntimeModelFolder()); }

// Made on use: the configurations' key names are statics of the core library.
CMotionConfig TestMotion() { return CMotionConfig(L"Test", L"File"); }
// Selects the extended test plug-in, for which IsEx answers true.
CMotionConfig TestExMotion() { return CMotionConfig(L"TestEx", L"File"); }

// The default argument is evaluated at each call, so it too avoids building a configuration during
// static initialisation.
std::unique_ptr<CCameraFactory> TestFactory(const std::wstring& model, const CMotionConfig& motion = TestMotion()) {
  return CCameraFactory::Create(TestPaths(), Camera(model, motion));
}

// The registry file of the test process, written for a test and removed afterwards.
class CRegistryFile {
 public:
  // Removes a file left by an earlier run first, so an empty content really means that no file
  // exists.
  explicit CRegistryFile(const std::string& content = "") {
    // An output stream does not create missing folders; without this the write would fail
    // silently.
    std::filesystem::create_directories(platform::RegistryFilePath().parent_path());
    std::filesystem::remove(platform::RegistryFilePath());
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the test goes on.
    if (!content.empty()) std::ofstream(platform::RegistryFilePath()) << content;
  }
  // Runs also when a failed assertion leaves the test early, so the settings do not reach the next
  // test.
  ~CRegistryFile() { std::filesystem::remove(platform::RegistryFilePath()); }
  CRegistryFile(const CRegistryFile&) = delete;
  CRegistryFile& operator=(const CRegistryFile&) = delete;

  static std::string Read() {
    std::ifstream in(platform::RegistryFilePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// Ends in a line feed so that the cases can append their entry lines directly.
const std::string kSection = "[HKEY_CURRENT_USER\\Software\\Kestra]\n";

// ---- the model file's path and name

TEST(CameraFactoryPath, IsTheModelFolderASlashTheNameAndXml) {
  // A slash is added whatever the folder ends with, so a trailing separator is kept and doubled.
  // None of these files can be opened, and the parser's error then reveals the path that was
  // built.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"C:\\model", L"C:\\model/X.xml"},
      {L"C:\\model\\", L"C:\\model\\/X.xml"},
      {L"/opt/kestra/model/", L"/opt/kestra/model//X.xml"},
  };
  for (const auto& [folder, path] : cases) {
    ExpectInstallError([&] { CCameraFactory::Create(CPathConfig(L"/opt/kestra", folder), Camera(L"X")); },
                       "./ModelXmlParser.cpp", std::wstring(L"modelxmlfile[") + path + L"] cannot open.", 51);
  }
}

// A NUL of a name shows as "\0" in the message.
std::wstring Shown(const std::wstring& name) {
  std::wstring shown;
  for (const wchar_t c : name) shown += c ? std::wstring(1, c) : std::wstring(L"\\0");
  return shown;
}

TEST(CameraFactoryPath, ANameThatIsNoPlainFileNameIsRefused) {
  // The explicit length 10 keeps the NUL and the four characters after it; without it the string
  // would end at "model" and be an acceptable name.
  const std::wstring refused[] = {L"", L"..", L"../secret", L"sub/model", L"sub\\model", std::wstring(L"model\0.txt", 10)};
  for (const std::wstring& name : refused) {
    // The error comes from the factory, not the parser, so the name is refused before any file is
    // opened. Otherwise "../secret" would reach outside the model folder.
    ExpectInstallError([&] { CCameraFactory::Create(TestPaths(), Camera(name)); }, "./KestraLib_CameraFactory.cpp",
                       L"ModelXmlName[" + Shown(name) + L"] is not a file name.", 560, "$Rev");
  }
  // Other characters are names like any other: they reach the model folder.
  for (const std::wstring name : {L"...", L"a..b", L"Kamera (\u00E4) v2"}) {
    // These pass the name check and fail only because no such file exists. "a..b" and "..." show
    // that two dots inside a name are not enough for a refusal.
    ExpectInstallError([&] { CCameraFactory::Create(TestPaths(), Camera(name)); }, "./ModelXmlParser.cpp",
                       L"modelxmlfile[" + ModelTest::TestModelFolder() + L"/" + name + L".xml] cannot open.", 51);
  }
}

TEST(CameraFactoryPath, AMissingFolderOrNameIsTheListsMissingKeyError) {
  // The camera is valid here, so only the missing folder can cause the error.
  EXPECT_THROW(CCameraFactory::Create(CPathConfig(), Camera(L"testcam", TestMotion())), CException_LogicError);
  const CCameraConfigSet noName;  // slot 0 empty
  try {
    CCameraFactory::Create(TestPaths(), noName);
    FAIL() << "no exception";
  } catch (const CException_LogicError& e) {
    // The text is the name of the missing key. This is a logic error rather than an install data
    // error, since the caller left out an entry and no file is at fault.
    EXPECT_STREQ(e.what(), "ModelXmlName");
  }
}

// ---- creating plug-ins

TEST(CameraFactory, CreateMotionVisualizerGivesAnInitialisedWrapperOfTheChosenPlugin) {
  // The two configurations differ only in format, so the model's rules alone decide which plug-in
  // is wrapped.
  for (const auto& [motion, extended] : {std::pair{TestMotion(), false}, std::pair{TestExMotion(), true}}) {
    const auto factory = TestFactory(L"testcam", motion);
    const auto visualizer = factory->CreateMotionVisualizer();
    ASSERT_NE(visualizer, nullptr);
    EXPECT_EQ(visualizer->IsEx(), extended);
    // An assertion, because the next lines dereference the pointer.
    ASSERT_NE(visualizer->GetMotionConfig(), nullptr);  // Initialize stored the configuration
    EXPECT_EQ(*visualizer->GetMotionConfig(), factory->GetConfigSet().GetMotionConfig());
    EXPECT_EQ(*visualizer->GetMotionConfig(), motion);
    const auto picture = visualizer->Visualize(KestraTest::MakeFrame({1, 2, 3}, kStamp));
    ASSERT_NE(picture, nullptr);
    // The three bytes of the frame come back as a picture three wide, which shows that the call
    // went through to the plug-in.
    EXPECT_EQ(picture->GetImage().GetWidth(), 3);
  }
}

TEST(CameraFactory, EachCallMakesANewObjectOfTheOnceLoadedLibrary) {
  // Must be declared before the factory and the visualizers: the plug-in objects count in it up to
  // their deletion, so it has to be destroyed last.
  KestraTest::CProbe probe;
  CScratchModels models("probe-camera");
  // The model carries the probe to the plug-in as an ordinary parameter, so the model file has to
  // be written at run time instead of being a fixed one.
  models.Write("probe", ModelTest::Model("<DLL_MotionVisualizer value=\"TestMotionVisualizer\"><param name=\"Probe\" value=\"" +
                                         platform::WideToUtf8(KestraTest::ProbeParameter(probe)) +
                                         "\"/></DLL_MotionVisualizer>"));
  const auto factory = CCameraFactory::Create(CPathConfig(KestraTest::TestModuleFolder(), models.Folder()),
                                              Camera(L"probe", TestMotion()));
  auto first = factory->CreateMotionVisualizer();
  auto second = factory->CreateMotionVisualizer();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(probe.initialized, 2);
  first.reset();
  EXPECT_EQ(probe.deleted, 1);
  // Deleting the first object must not unload the library or disturb the second.
  EXPECT_NE(second->Visualize(KestraTest::MakeFrame({7}, kStamp)), nullptr);
  second.reset();
  EXPECT_EQ(probe.deleted, 2);
  // Asking for the loader by the same path reaches the one the factory used. Both objects are gone
  // by now, yet the library is still loaded, and one load served both.
  const auto loader = GetDynamicLoader(KestraTest::TestModuleFolder() + L"/TestMotionVisualizer.dll");
  EXPECT_TRUE(loader->IsLoaded());
  EXPECT_EQ(loader->GetLoadCount(), 1u);
}

TEST(CameraFactory, CreateAudioWavelizerGivesAnInitialisedWrapper) {
  const auto factory = TestFactory(L"testcam");
  const auto wavelizer = factory->CreateAudioWavelizer();
  ASSERT_NE(wavelizer->GetAudioConfig(), nullptr);
  EXPECT_EQ(*wavelizer->GetAudioConfig(), CAudioConfig(L"Test", L"File"));
  const auto pcm = wavelizer->Convert(KestraTest::MakeFrame({128, 129}, kStamp));
  ASSERT_NE(pcm, nullptr);
  // The plug-in turns 8-bit samples centred on 128 into 16-bit little-endian ones: 128 gives 0,
  // bytes 00 00, and 129 gives 256, bytes 00 01.
  EXPECT_EQ(KestraTest::BytesOf(*pcm), (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x01}));
}

// A model need not choose a library of every kind. The factory is still created and the other kind
// still works; the error comes only when the absent kind is asked for.
TEST(CameraFactory, AKindThatWasNotChosenFailsOnlyItsCreate) {
  struct Case {
    const wchar_t* model;
    bool motion;
    const char* message;
    int line;
    // The number in the tag equals the line checked below, so the two have to be changed together.
    const wchar_t* tagged;  // the wide message with the location tag of the source
  };
  for (const Case& c : {Case{L"testcam_no_audio", false, "no AudioWavelizer for this config", 615,
                             L"no AudioWavelizer for this config(Keao-615)"},
                        Case{L"testcam_no_visualizer", true, "no MotionVisualizer for this config", 589,
                             L"no MotionVisualizer for this config(Keao-589)"}}) {
    // Outside the try block, so a failure while creating the factory is not mistaken for the
    // expected one.
    const auto factory = TestFactory(c.model);
    try {
      if (c.motion) {
        EXPECT_NE(factory->CreateAudioWavelizer(), nullptr);
        factory->CreateMotionVisualizer();
      } else {
        EXPECT_NE(factory->CreateMotionVisualizer(), nullptr);
        factory->CreateAudioWavelizer();
      }
      // Reached only when the create call did not throw. It does not leave the loop, so the second
      // case still runs.
      ADD_FAILURE() << "no exception";
    } catch (const CException_LogicError& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_STREQ(e.GetWideMessage(), c.tagged);
      EXPECT_EQ(e.GetLine(), c.line);
      EXPECT_STREQ(e.GetFile(), "./KestraLib_CameraFactory.cpp");
      EXPECT_STREQ(e.GetRevision(), "$Rev");
    }
  }
}

TEST(CameraFactory, AConfigurationThatMatchesNothingFailsCreateWithTheParsersError) {
  // A format that no decoder group accepts leaves the key without a candidate, which the parser
  // reports as unmatched.
  ExpectInstallError([] { TestFactory(L"testcam", CMotionConfig(L"Other", L"File")); }, "./ModelXmlParser.cpp",
                     L"BadConfig Unmatch[Group_Decoder]", 491);
  // With no motion values given, more than one decoder group could be derived at the same
  // priority, so the key is unclear rather than unmatched.
  ExpectInstallError([] { TestFactory(L"testcam", CMotionConfig()); }, "./ModelXmlParser.cpp",
                     L"BadConfig Unclear[Group_Decoder]", 491);
}

// The factory itself is created although one plug-in refuses and the other's library does not
// exist: libraries are loaded only when an object is requested. The factory passes both errors on
// with their own type and text.
TEST(CameraFactory, ThePluginsAndTheLoadersFailuresPassOut) {
  const auto factory = TestFactory(L"testcam_refusing");
  try {
    factory->CreateMotionVisualizer();
    FAIL() << "no exception";
  } catch (const CException_CameraDataError& e) {
    EXPECT_STREQ(e.GetWideMessage(), L"Initialize refused.");
  }
  ExpectInstallError([&] { factory->CreateAudioWavelizer(); }, "./DynamicLoader.cpp",
                     L"DLL [" + KestraTest::TestModuleFolder() + L"/NoSuchWavelizer.dll] load error.", 41);
}

// Parts are added while the factory is being created, so a model that breaks a composition rule
// yields no factory at all, even for a caller that wants only a visualizer.
TEST(CameraFactory, ARejectedPartFailsCreate) {
  ExpectInstallError([] { TestFactory(L"parts_duplicate_export"); }, "./KestraLib_BinaryTakerLiveFactory.cpp",
                     L"各PartがExportするFuncCodeは重複不可", 247);
  ExpectInstallError([] { TestFactory(L"parts_export_depend"); }, "./KestraLib_BinaryTakerLiveFactory.cpp",
                     L"Export ∩ Depend != φ", 238);
}

// The parser walks the derived keys, not the document, so the order of parts follows their keys,
// which are built from the exported codes.
TEST(CameraFactory, ThePartsJoinTheCompositionInTheParsersOrder) {
  const auto factory = TestFactory(L"parts_accepted");
  std::vector<std::wstring> names;
  for (const auto& part : factory->GetLiveTakerComposition().GetParts()) names.push_back(part.name);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"LiveNothing", L"LiveMotion", L"LiveAudio", L"LiveCompose"}));
  EXPECT_EQ(factory->GetLiveTakerComposition().GetParts()[3].depends,
            (IBinaryTakerLive::FuncCodeSet{Code::Motion, Code::Audio, Code::Image}));
}

TEST(CameraFactory, TheDerivedSetKeepsSlotsZeroOneAndEightAndRebuildsTheRest) {
  CKeyValueList config1, controller, config8;
  config1.SetString(L"Slot1", L"one");
  // Given only to show that it is dropped: the derived set must have an empty controller slot.
  controller.SetString(L"Pan", L"fast");
  config8.SetInt(L"Slot8", 8);
  // Image, audio, audio-out and event slots are left empty, so the values expected below for them
  // can only come from the model.
  const CCameraConfigSet camera(CModelConfig(L"every_element"), config1, CMotionConfig(L"H264", L"RTP"), CImageConfig(),
                                CAudioConfig(), controller, CAudioOutConfig(), CEventMotionConfig(), config8);
  const auto factory = CCameraFactory::Create(TestPaths(), camera);
  const CCameraConfigSet& derived = factory->GetConfigSet();
  EXPECT_EQ(derived.GetModelConfig(), CModelConfig(L"every_element"));
  EXPECT_EQ(derived.GetConfig1(), config1);
  EXPECT_EQ(derived.GetConfig8(), config8);
  EXPECT_EQ(derived.GetMotionConfig().GetResolutionText(), L"640*480");
  EXPECT_EQ(derived.GetAudioConfig(), CAudioConfig(L"G711", L"RTP"));
  EXPECT_EQ(derived.GetImageConfig().GetFormat(), L"Jpeg");
  EXPECT_TRUE(derived.GetControllerConfig().IsEmpty());
  EXPECT_EQ(derived.GetAudioOutConfig(), CAudioOutConfig(L"G726", L"RTP"));
  EXPECT_EQ(derived.GetEventMotionConfig().GetFolder(), L"/var/spool/kestra/events");

  // The composition must get the derived configurations, not the camera's: the camera's audio slot
  // was empty, while here it equals the derived G711.
  const CBinaryTakerLiveFactory& composition = factory->GetLiveTakerComposition();
  EXPECT_EQ(composition.GetConfig1(), config1);
  EXPECT_EQ(composition.GetMotionConfig(), derived.GetMotionConfig());
  EXPECT_EQ(composition.GetAudioConfig(), derived.GetAudioConfig());
  EXPECT_EQ(composition.GetConfig8(), config8);
  EXPECT_EQ(composition.GetPathConfig(), TestPaths());
  EXPECT_EQ(factory->GetChoice(Kind::CameraController).name, L"ControlHttp");
}

// ---- the user's proxy server list

struct ProxyCase {
  const char* name;
  std::string registry;  // the file's text; empty: no file
  // In these cases 0 means that settings were found, even if the resulting list is empty; 2 comes
  // when the user's section is missing, and 234 when the list is too long.
  std::uint32_t status;
  std::wstring list;     // what GetProxyServerList answers, and what every parameter map gets
};

class ProxyServerList : public testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyServerList, ReplacesTheParameterOfEveryKindAndPartWhenSetAndNotEmpty) {
  const ProxyCase& c = GetParam();
  // Has to exist before the factory is created and stay until the end, where the file is compared
  // with the case's text.
  const CRegistryFile registry(c.registry);
  // Starts filled so that a call which fails, or finds the proxy turned off, is shown to empty it
  // rather than leave it alone.
  std::wstring list = L"stale";
  EXPECT_EQ(GetProxyServerList(list), c.status);
  EXPECT_EQ(list, c.list);

  const auto factory = TestFactory(L"testcam", TestExMotion());
  const auto parts = factory->GetLiveTakerComposition().GetParts();
  // Guards the index 0 used in both branches.
  ASSERT_EQ(parts.size(), 1u);
  if (!c.list.empty()) {
    // Goes through every kind, since the list is put into the parameters of each, not only where
    // the model already had a proxy entry.
    for (std::size_t kind = 0; kind < CModelXmlParser::kLibraryKindCount; ++kind) {
      EXPECT_EQ(factory->GetChoice(Kind(kind)).parameters.at(L"ProxyServerList"), c.list) << kind;
    }
    EXPECT_EQ(parts[0].parameters.at(L"ProxyServerList"), c.list);
  } else {
    // With an empty list the model's own entry survives, and kinds without one do not gain an
    // empty entry.
    EXPECT_EQ(factory->GetChoice(Kind::MotionVisualizer).parameters.at(L"ProxyServerList"), L"model-proxy:3128");
    EXPECT_EQ(factory->GetChoice(Kind::AudioWavelizer).parameters.count(L"ProxyServerList"), 0u);
    EXPECT_EQ(factory->GetChoice(Kind::CameraController).parameters.count(L"ProxyServerList"), 0u);
    EXPECT_EQ(parts[0].parameters.at(L"ProxyServerList"), L"model-proxy:3128");
  }
  // Reading creates and changes nothing.
  EXPECT_EQ(std::filesystem::exists(platform::RegistryFilePath()), !c.registry.empty());
  if (!c.registry.empty()) {
    EXPECT_EQ(CRegistryFile::Read(), c.registry);
  }
}

// The longest list that is accepted. One more character, 1024 in all, gives status 234 and an
// empty list instead of a shortened one.
const std::string kLongList(1023, 'p');

// Only the exact text "off" turns the list off; "OFF", "on" and an empty value all leave it in
// force. Turning it off counts as success, with or without a list. The last case has the right key
// under another hive, which is not consulted.
INSTANTIATE_TEST_SUITE_P(
    Registry, ProxyServerList,
    testing::Values(
        ProxyCase{"NoSettings", "", 2, L""},
        ProxyCase{"ListAlone", kSection + "ProxyServerList=proxy1:8080;proxy2:8080\n", 0, L"proxy1:8080;proxy2:8080"},
        ProxyCase{"UseProxyOff", kSection + "useProxy=off\nProxyServerList=proxy1:8080\n", 0, L""},
        ProxyCase{"UseProxyOffWithoutList", kSection + "useProxy=off\n", 0, L""},
        ProxyCase{"UseProxyUpperCaseOff", kSection + "useProxy=OFF\nProxyServerList=proxy1:8080\n", 0, L"proxy1:8080"},
        ProxyCase{"UseProxyOn", kSection + "useProxy=on\nProxyServerList=proxy1:8080\n", 0, L"proxy1:8080"},
        ProxyCase{"UseProxyEmpty", kSection + "useProxy=\nProxyServerList=proxy1:8080\n", 0, L"proxy1:8080"},
        ProxyCase{"EmptyList", kSection + "ProxyServerList=\n", 0, L""},
        ProxyCase{"ListFillsTheBuffer", kSection + "ProxyServerList=" + kLongList + "\n", 0,
                  std::wstring(kLongList.begin(), kLongList.end())},
        ProxyCase{"ListLongerThanTheBuffer", kSection + "ProxyServerList=" + kLongList + "p\n", 234, L""},
        ProxyCase{"OtherHive", "[HKEY_LOCAL_MACHINE\\Software\\Kestra]\nProxyServerList=proxy1:8080\n", 2, L""}),
    [](const testing::TestParamInfo<ProxyCase>& info) { return info.param.name; });

// ---- the run-time model files

TEST(RuntimeModels, EveryModelFileOfTheTreeIsInTheRunTimeModelFolder) {
  namespace fs = std::filesystem;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(platform::WideToUtf8(ModelTest::SourceModelFolder()))) {
    if (entry.path().extension() != ".xml") continue;
    const fs::path copy = fs::path(platform::WideToUtf8(ModelTest::RuntimeModelFolder())) / entry.path().filename();
    ASSERT_TRUE(fs::exists(copy)) << copy;
    // Binary mode, so the comparison is byte for byte and line ends are not converted.
    std::ifstream a(entry.path(), std::ios::binary), b(copy, std::ios::binary);
    std::stringstream sa, sb;
    sa << a.rdbuf();
    sb << b.rdbuf();
    EXPECT_EQ(sa.str(), sb.str()) << copy;
    ++count;
  }
  // Without a lower bound the test would pass on an empty source folder, as the loop would compare
  // nothing.
  EXPECT_GE(count, 5);
}

struct RuntimeCase {
  const wchar_t* model;
  CMotionConfig motion;
  const wchar_t* visualizer;
  const wchar_t* wavelizer;  // empty: none
  CAudioConfig audio;        // the derived audio configuration
};

TEST(RuntimeModels, EachRecordedFormatChoosesItsDecoders) {
  // The last three rows use one model with three formats, so there the decoder is chosen by the
  // camera's configuration while the sound library stays the same.
  const RuntimeCase cases[] = {
      {L"TestCamH264G711", CMotionConfig(L"H264", L"RTP"), L"DecodeH264", L"SoundG711", CAudioConfig(L"G711", L"RTP")},
      {L"TestCamH264Aac", CMotionConfig(L"H264", L"RTP"), L"DecodeH264", L"SoundAac", CAudioConfig(L"AAC", L"RTP")},
      {L"TestCamMpeg4G726", CMotionConfig(L"Mpeg4", L"RTP"), L"DecodeMpeg4PanasonicBB", L"SoundG711",
       CAudioConfig(L"G726", L"RTP")},
      {L"TestCamMJpeg", CMotionConfig(L"MJpeg", L"HTTP"), L"DecodeJpeg", L"", CAudioConfig()},
      {L"TestCamMulti", CMotionConfig(L"H264", L"RTP"), L"DecodeH264", L"SoundG711", CAudioConfig(L"G711", L"RTP")},
      {L"TestCamMulti", CMotionConfig(L"Mpeg4", L"RTP"), L"DecodeMpeg4PanasonicBB", L"SoundG711",
       CAudioConfig(L"G711", L"RTP")},
      {L"TestCamMulti", CMotionConfig(L"MJpeg", L"RTP"), L"DecodeJpeg", L"SoundG711", CAudioConfig(L"G711", L"RTP")},
  };
  for (const RuntimeCase& c : cases) {
    // Names the model and format in a failure message, which the loop would otherwise not tell
    // apart.
    SCOPED_TRACE(platform::WideToUtf8(c.model) + " " + platform::WideToUtf8(c.motion.GetFormat()));
    const auto factory = CCameraFactory::Create(RuntimePaths(), Camera(c.model, c.motion));
    EXPECT_EQ(factory->GetChoice(Kind::MotionVisualizer).name, c.visualizer);
    // A kind that was not chosen has an empty library name, so one comparison also covers the
    // camera without sound.
    EXPECT_EQ(factory->GetChoice(Kind::AudioWavelizer).name, c.wavelizer);
    EXPECT_EQ(factory->GetConfigSet().GetMotionConfig(), c.motion);
    EXPECT_EQ(factory->GetConfigSet().GetAudioConfig(), c.audio);
  }
  // The model with several decoders needs a motion format to decide between them; without one the
  // choice is unclear.
  ExpectInstallError([] { CCameraFactory::Create(RuntimePaths(), Camera(L"TestCamMulti")); }, "./ModelXmlParser.cpp",
                     L"BadConfig Unclear[Group_Decoder]", 491);
  // Here the format stands in the model as a key of its own, not inside a group, so the error
  // names that key. The camera does supply the key, but with another value, so nothing can be
  // derived for it.
  ExpectInstallError([] { CCameraFactory::Create(RuntimePaths(), Camera(L"TestCamH264G711", CMotionConfig(L"Mpeg4", L"RTP"))); },
                     "./ModelXmlParser.cpp", L"BadConfig Unmatch[Motion_Format]", 491);
}

// Goes beyond the choice of names: the real libraries must load and accept the parameters in the
// run-time models. The wave formats at the end show two of these parameters taking effect.
TEST(RuntimeModels, TheRealDecodersAreCreatedWithTheModelsParameters) {
  const std::pair<const wchar_t*, CMotionConfig> recordings[] = {
      {L"TestCamH264G711", CMotionConfig(L"H264", L"RTP")},
      {L"TestCamMulti", CMotionConfig(L"Mpeg4", L"RTP")},
      {L"TestCamMJpeg", CMotionConfig(L"MJpeg", L"HTTP")},
  };
  for (const auto& [model, motion] : recordings) {
    const auto factory = CCameraFactory::Create(RuntimePaths(), Camera(model, motion));
    const auto visualizer = factory->CreateMotionVisualizer();
    EXPECT_TRUE(visualizer->IsEx());
    ASSERT_NE(visualizer->GetMotionConfig(), nullptr);
    // The models must leave the recorded motion configuration as it was given, so the plug-in sees
    // exactly that.
    EXPECT_EQ(*visualizer->GetMotionConfig(), motion);
  }

  const std::pair<const wchar_t*, CMotionConfig> cameras[] = {
      {L"TestCamMpeg4G726", CMotionConfig(L"Mpeg4", L"RTP")},
      {L"TestCamH264Aac", CMotionConfig(L"H264", L"RTP")},
  };
  // Zeroed, so a call that fills nothing cannot pass by chance with leftover memory.
  platform::WAVEFORMATEX formats[2] = {};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto factory = CCameraFactory::Create(RuntimePaths(), Camera(cameras[i].first, cameras[i].second));
    const auto wavelizer = factory->CreateAudioWavelizer();
    ASSERT_NE(wavelizer->GetAudioConfig(), nullptr);
    // The wrapper was initialised with the configuration derived from the model, the same one the
    // factory reports.
    EXPECT_EQ(*wavelizer->GetAudioConfig(), factory->GetConfigSet().GetAudioConfig());
    wavelizer->GetWaveFormat(&formats[i]);
  }
  // Copies: the structure is packed.
  const unsigned bits = formats[0].wBitsPerSample, rate = formats[1].nSamplesPerSec;
  EXPECT_EQ(bits, 4u);      // "format" audio/32kadpcm
  EXPECT_EQ(rate, 16000u);  // "WaveSamplesPerSec" 16000
}

}  // namespace

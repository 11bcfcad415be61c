// The ModelCatalog server through COM: registration, the core-library folder, and the
// catalogue of the model folder. The catalogue is built once per loaded module, so every
// scenario runs on a copy of the module in a core-library folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "ModelCatalog/ModelCatalogInterfaces.h"
#include "ModelFiles.h"
#include "UiResources/UiResourcesInterfaces.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

const fs::path kOut = KESTRA_OUT_DIR;

// Runs the registration tool on a module through the shell and returns its exit code. The single
// quotes keep a path with spaces in one argument. A tool that is killed, or a shell that cannot
// start, gives -1, so a comparison with 0 fails in those cases too.
int RunRegsvr(const fs::path& module) {
  const std::string command =
      std::string("'") + KESTRA_REGSVR + "' '" + module.string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A core-library folder with a registered copy of the server; `Models` is its model folder.
class Catalogue : public testing::Test {
 protected:
  // The test's own name goes into the folder name, so each scenario has its own module path and
  // registry file. The copy must be in place before registration, because it is the copy that gets
  // registered.
  void SetUp() override {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    m_files = std::make_unique<CModelFiles>("catalog-" + name);
    m_library = m_files->path() / "KestraLib";
    fs::create_directories(m_library);
    fs::copy_file(kOut / "KestraLib/ModelCatalog.so", m_library / "ModelCatalog.so");
    // Set before the tool runs: the child process inherits the environment, so the tool and the
    // later CreateInstance calls in this process are pointed at the same registry file.
    setenv("KESTRA_COM_REGISTRY", (m_files->path() / "classes.ini").c_str(), 1);
    // A fatal failure in SetUp makes the test framework skip the test body, so no scenario runs on
    // an unregistered module.
    ASSERT_EQ(RunRegsvr(m_library / "ModelCatalog.so"), 0);
  }

  // Creates a new object on each call. A failed creation is recorded but does not stop the caller,
  // so a test that cannot go on without the object has to check the pointer itself.
  platform::CComPtr<IKesKestraLibUtil> Util() {
    platform::CComPtr<IKesKestraLibUtil> util;
    EXPECT_EQ(platform::CreateInstance(CLSID_KesKestraLibUtil, util), S_OK);
    return util;
  }
  // The model folder comes into being with the first file written here. A scenario that writes
  // none therefore runs without a model folder.
  void Model(const std::string& name, const std::string& content) {
    m_files->Write("KestraLib/model/" + name, content);
  }
  std::wstring LibraryFolder() const { return platform::Utf8ToWide(m_library.string()); }

  // Held by pointer because the folder name depends on the running test and is known only in
  // SetUp.
  std::unique_ptr<CModelFiles> m_files;
  fs::path m_library;
};

// Turns the answer into comparable text and shows a null string as "<null>", so that tests can
// tell it from an empty one. The result code is handed out only when the caller passes a place for
// it.
std::wstring XmlName(IKesKestraLibUtil* util, ULONG id, HRESULT* result = nullptr) {
  platform::CBstr name;
  const HRESULT hr = util->getXMLFileNameByModelId(id, name.Receive());
  if (result != nullptr) *result = hr;
  return name.IsNull() ? L"<null>" : name.ToWide();
}

}  // namespace

// Works on the built tree itself instead of a copy, since the folder reported by the server is
// compared with the build's own KestraLib folder.
TEST(ModelCatalogRegistration, RegisteredTreeCreatesEveryClass) {
  CModelFiles files("catalog-registration");
  setenv("KESTRA_COM_REGISTRY", (files.path() / "classes.ini").c_str(), 1);
  platform::CComPtr<IKesKestraLibUtil> util;
  // With a fresh registry file the class must be unknown. This shows that the success further down
  // comes from the registration made in this test.
  EXPECT_EQ(platform::CreateInstance(CLSID_KesKestraLibUtil, util), REGDB_E_CLASSNOTREG);

  ASSERT_EQ(RunRegsvr(kOut / "KestraLib/ModelCatalog.so"), 0);
  ASSERT_EQ(RunRegsvr(kOut / "UiResources.so"), 0);
  ASSERT_EQ(platform::CreateInstance(CLSID_KesKestraLibUtil, util), S_OK);
  platform::CComPtr<IKesModelInfo> info;
  EXPECT_EQ(platform::CreateInstance(CLSID_KesModelInfo, info), S_OK);
  platform::CComPtr<IKesResource> resource;
  ASSERT_EQ(platform::CreateInstance(CLSID_KesResource, resource), S_OK);

  platform::CBstr folder;
  ASSERT_EQ(util->getKestraLibDir(folder.Receive()), S_OK);
  EXPECT_EQ(folder.ToWide(), platform::Utf8ToWide((kOut / "KestraLib").string()));
  platform::CBstr text;
  // A missing text is no error: the call succeeds and the number is put into a placeholder, here
  // -7 into "(-7 : no text)".
  EXPECT_EQ(resource->getText(-7, text.Receive()), S_OK);
  EXPECT_EQ(text.ToWide(), L"(-7 : no text)");

  platform::CComPtr<IDispatch> dispatch;
  EXPECT_EQ(util.QueryInterface(dispatch), S_OK) << "the interfaces are dual";
}

// Asks for the folder while no model folder exists. Had that question built the catalogue, it
// would have stayed empty and the count below would be 0 instead of 1.
TEST_F(Catalogue, KestraLibDirDoesNotBuildTheCatalogue) {
  auto util = Util();
  platform::CBstr folder;
  ASSERT_EQ(util->getKestraLibDir(folder.Receive()), S_OK);
  EXPECT_EQ(folder.ToWide(), LibraryFolder()) << "no model folder yet, no trailing separator";
  // Files that appear before the first catalogue question are seen...
  Model("cam.xml", CModelFiles::Model("21"));
  ULONG count = 0;
  EXPECT_EQ(util->getModelCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // ...later ones are not: the catalogue is built once per process.
  Model("later.xml", CModelFiles::Model("22"));
  // The second count comes from a new object, which shows that the catalogue belongs to the loaded
  // module and not to the object that first asked.
  EXPECT_EQ(Util()->getModelCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
}

// Two files claim id 7 and the text file is passed over, so one model remains. Files are taken in
// sorted order and b.xml replaces a.xml. The server call gives the name without ".xml", while the
// model object keeps it.
TEST_F(Catalogue, SameIdInTwoFilesServesTheLaterName) {
  Model("a.xml", CModelFiles::Model("7"));
  Model("b.xml", CModelFiles::Model("7"));
  Model("c.txt", CModelFiles::Model("8"));
  auto util = Util();
  ULONG count = 0;
  ASSERT_EQ(util->getModelCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(XmlName(util, 7), L"b");
  platform::CComPtr<IKesModelInfo> info;
  ASSERT_EQ(util->getModelInfoByModelId(7, info.Receive()), S_OK);
  platform::CBstr name;
  EXPECT_EQ(info->getFileName(name.Receive()), S_OK);
  EXPECT_EQ(name.ToWide(), L"b.xml");
}

// The odd entries must be left out without stopping the build: a folder, a link to nothing, a pipe
// and a name without an extension. A model file without an id is kept under 0.
TEST_F(Catalogue, EdgesOfTheModelFolder) {
  Model("Model.XML", CModelFiles::Model("3"));
  Model("twice.xml.xml", CModelFiles::Model("4"));
  Model("noid.xml", "<Model><Camera_Maker value=\"m\"/></Model>");
  Model("x.xml/inner.xml", CModelFiles::Model("5"));  // a folder named like a model file
  // The Model calls above have to come first, because they create the folder that receives the
  // link and the pipe.
  ASSERT_EQ(symlink("absent-target.xml", (m_library / "model/dangling.xml").c_str()), 0);
  // Opening a pipe for reading waits for a writer, and there is none here. A catalogue that opened
  // every matching name would hang at this entry.
  ASSERT_EQ(mkfifo((m_library / "model/pipe.xml").c_str(), 0600), 0);
  Model("ends.", CModelFiles::Model("6"));
  // The largest 32-bit unsigned value. Read as a signed number it would be -1 or be cut to
  // 2147483647, and it would lose its place at the end of the order.
  Model("big.xml", CModelFiles::Model("4294967295"));

  auto util = Util();
  ULONG count = 0;
  ASSERT_EQ(util->getModelCount(&count), S_OK);
  EXPECT_EQ(count, 4u) << "Model.XML, twice.xml.xml, noid.xml under 0 and big.xml";
  EXPECT_EQ(XmlName(util, 3), L"Model.XML") << "only the lower-case text is removed";
  EXPECT_EQ(XmlName(util, 4), L"twice") << "every \".xml\" is removed";
  EXPECT_EQ(XmlName(util, 0), L"noid");
  EXPECT_EQ(XmlName(util, 4294967295u), L"big");
  HRESULT result = S_OK;
  EXPECT_EQ(XmlName(util, 5, &result), L"") << "an empty name, not a null one";
  EXPECT_EQ(result, E_FAIL);

  // Positions follow ascending ids.
  const ULONG expected[] = {0, 3, 4, 4294967295u};
  // By file name the ids would come as 3, 4294967295, 0, 4, so the expected sequence can only come
  // from sorting by id.
  for (ULONG i = 0; i < 4; ++i) {
    platform::CComPtr<IKesModelInfo> info;
    ASSERT_EQ(util->getModelInfo(i, info.Receive()), S_OK) << i;
    // Starts at 1, which is none of the expected ids, so a call that leaves the variable alone is
    // noticed.
    ULONG id = 1;
    EXPECT_EQ(info->getModelId(&id), S_OK);
    EXPECT_EQ(id, expected[i]);
  }
  // An address that is not null shows that a failing call itself writes null. A plain pointer is
  // needed, as a smart pointer would try to release this made-up address.
  IKesModelInfo* none = reinterpret_cast<IKesModelInfo*>(1);
  // Four models take the positions 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(util->getModelInfo(4, &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  none = reinterpret_cast<IKesModelInfo*>(1);
  // Id 5 stands only in the file inside the folder x.xml, and folders below the model folder are
  // not searched.
  EXPECT_EQ(util->getModelInfoByModelId(5, &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(util->getModelCount(nullptr), E_POINTER);
  EXPECT_EQ(util->getXMLFileNameByModelId(3, nullptr), E_POINTER);
}

// No model file is written, so the folder does not exist, and that counts as zero models and not
// as an error. Id 0 fails here, unlike in a catalogue that holds a file without an id.
TEST_F(Catalogue, MissingModelFolderGivesAnEmptyCatalogue) {
  auto util = Util();
  ULONG count = 9;
  EXPECT_EQ(util->getModelCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  HRESULT result = S_OK;
  EXPECT_EQ(XmlName(util, 0, &result), L"");
  EXPECT_EQ(result, E_FAIL);
}

// Twenty files share ten ids: m0.xml and m10.xml both carry 100, m9.xml and m19.xml both carry
// 109. Two builds running into each other would show as a different count or as different objects.
TEST_F(Catalogue, ConcurrentFirstQuestionsBuildOneCatalogue) {
  for (int i = 0; i < 20; ++i)
    Model("m" + std::to_string(i) + ".xml", CModelFiles::Model(std::to_string(100 + i % 10)));
  // The module is loaded first; the threads race for the first catalogue question only.
  ASSERT_NE(Util().Get(), nullptr);
  constexpr int kThreads = 8;
  // Sized before the threads start, so each thread writes its own slot and needs no lock. A thread
  // that returns early leaves 0, which the count check reports.
  std::vector<ULONG> counts(kThreads);
  std::vector<IKesModelInfo*> firsts(kThreads);
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        platform::CComPtr<IKesKestraLibUtil> util;
        if (FAILED(platform::CreateInstance(CLSID_KesKestraLibUtil, util))) return;
        util->getModelCount(&counts[t]);
        platform::CComPtr<IKesModelInfo> info;
        util->getModelInfo(0, info.Receive());
        // The address is kept only for comparison after the join. It is not used to reach the
        // object, so no reference is held for it.
        firsts[t] = info.Get();
      });
    // The slots may be read only after every thread has ended.
    for (auto& thread : threads) thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(counts[t], 10u);
    EXPECT_EQ(firsts[t], firsts[0]) << "one catalogue, one object per id";
  }
  // Equal addresses alone would also be satisfied by eight null pointers.
  EXPECT_NE(firsts[0], nullptr);
}

// Uses a model object created directly and pointed at one file, so the catalogue plays no part.
// One format gives an array with the bounds 0 to 0.
TEST_F(Catalogue, ModelInfoListsAreZeroBasedVariantArrays) {
  Model("cam.xml", CModelFiles::Model(
                       "1", "<Group_MotionAudio><Motion_Format value=\"H264\"/>"
                            "<Motion_Transport value=\"RTP\"/></Group_MotionAudio>"
                            "<Group_Event><Event_PreImage value=\"4\"/></Group_Event>"));
  platform::CComPtr<IKesModelInfo> info;
  ASSERT_EQ(platform::CreateInstance(CLSID_KesModelInfo, info), S_OK);
  platform::CBstr name;
  EXPECT_EQ(info->getFileName(name.Receive()), S_OK);
  EXPECT_EQ(name.ToWide(), L"") << "empty before initialize";
  ASSERT_EQ(info->initialize(platform::CBstr(platform::Utf8ToWide((m_library / "model/cam.xml").string()))), S_OK);

  VARIANT list;
  list.vt = VT_I4;  // earlier content is overwritten, not cleared
  ASSERT_EQ(info->getMotionFormatList(&list), S_OK);
  ASSERT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
  LONG lower = -1, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(list.parray, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(list.parray, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 0);
  VARIANT element;
  VariantInit(&element);
  LONG index = 0;
  ASSERT_EQ(SafeArrayGetElement(list.parray, &index, &element), S_OK);
  EXPECT_EQ(element.vt, VT_BSTR);
  EXPECT_EQ(platform::BstrToWide(element.bstrVal), L"H264");
  // The element is a copy with a string of its own, so it is cleared separately from the array,
  // which also belongs to the caller.
  VariantClear(&element);
  VariantClear(&list);

  // The file holds the text "4", but this list delivers numbers, so the element is a VT_I4 and
  // needs no clearing.
  ASSERT_EQ(info->getEventImagePreSheetList(&list), S_OK);
  ASSERT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
  ASSERT_EQ(SafeArrayGetElement(list.parray, &index, &element), S_OK);
  EXPECT_EQ(element.vt, VT_I4);
  EXPECT_EQ(element.lVal, 4);
  VariantClear(&list);

  // A question without values succeeds with VT_EMPTY and not with an array of length zero. Callers
  // have to check the type before they touch the array.
  EXPECT_EQ(info->getMotionResolutionList(platform::CBstr(L"H264"), &list), S_OK);
  EXPECT_EQ(list.vt, VT_EMPTY);
  EXPECT_EQ(info->getMotionTransportList(platform::CBstr(L"h264"), &list), S_OK);
  EXPECT_EQ(list.vt, VT_EMPTY) << "formats match exactly";
  EXPECT_EQ(info->getImageFormatList(&list), S_OK);
  EXPECT_EQ(list.vt, VT_EMPTY);
  LONG flag = 7;
  // One event group in the file is what makes this 1. The starting 7 shows that the call writes
  // the flag.
  EXPECT_EQ(info->canFtp(&flag), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(info->canPan(nullptr), E_POINTER);
}

TEST_F(Catalogue, WrongModelFileFailsEveryFullQuestion) {
  Model("bad.xml", "<Model><InfoVersion value=\"2.5\"/><Camera_ModelID value=\"9\"/><broken");
  platform::CComPtr<IKesModelInfo> info;
  ASSERT_EQ(platform::CreateInstance(CLSID_KesModelInfo, info), S_OK);
  // Succeeds although the file is broken, because its content is not judged until a question needs
  // it.
  ASSERT_EQ(info->initialize(platform::CBstr(platform::Utf8ToWide((m_library / "model/bad.xml").string()))), S_OK);
  platform::CBstr text;
  EXPECT_EQ(info->getVersion(text.Receive()), S_OK);
  EXPECT_EQ(text.ToWide(), L"2.5");
  // Asked twice to show that a failed read is not taken for a loaded file the second time.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(info->getMakerName(text.Receive()), E_FAIL);
    LONG flag = 0;
    EXPECT_EQ(info->canAudioIn(&flag), E_FAIL);
    VARIANT list;
    // The type claims a string while the pointer is not set. The failing call has to overwrite it
    // with VT_EMPTY, and clearing it first would free a wild pointer.
    list.vt = VT_BSTR;
    EXPECT_EQ(info->getMotionFormatList(&list), E_FAIL);
    EXPECT_EQ(list.vt, VT_EMPTY);
  }
  ULONG id = 0;
  EXPECT_EQ(info->getModelId(&id), S_OK);
  EXPECT_EQ(id, 9u);
}

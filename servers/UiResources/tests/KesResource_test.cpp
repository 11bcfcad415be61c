// KesResource through COM, and the binder's way to the flat exports: create the class so that
// COM loads the module, then bind the exports of that loaded module by its path.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include "TestFolder.h"
#include "UiResources/ResourcePack.h"
#include "UiResources/UiResourcesInterfaces.h"

using namespace UiResources;

namespace {

// A registered copy of the server in a folder of its own, with the given default pack.
class KesResource : public testing::Test {
 protected:
  // Copies the server into the test's own folder, registers it there and creates the class. The
  // test name in the folder's name gives each test its own module path, so a module loaded by one
  // test is not taken for that of another.
  void Install(const std::vector<std::uint8_t>* pack) {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    m_folder = std::make_unique<KestraTest::CTestFolder>("kesresource-" + name);
    m_module = m_folder->path() / "UiResources.so";
    std::filesystem::copy_file(std::filesystem::path(KESTRA_OUT_DIR) / "UiResources.so", m_module);
    // Written before the class is created: the module reads its pack once, while it is being
    // loaded. A null pack leaves the folder without one.
    if (pack != nullptr) KestraTest::CTestFolder::Write(m_folder->path() / "res/default.dat", *pack);
    // Set before the registration command, whose process inherits it, and still in force when this
    // process creates the class.
    setenv("KESTRA_COM_REGISTRY", (m_folder->path() / "classes.ini").c_str(), 1);
    const std::string command =
        std::string("'") + KESTRA_REGSVR + "' '" + m_module.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // The exit status has a meaning only after a normal exit, hence the order of the two checks.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(platform::CreateInstance(CLSID_KesResource, m_resource), S_OK);
  }
  // Takes the method as a member pointer, so the same checks can run over the three text methods.
  std::wstring Text(HRESULT (IKesResource::*method)(LONG, BSTR*), LONG id) {
    platform::CBstr text;
    EXPECT_EQ((m_resource.Get()->*method)(id, text.Receive()), S_OK);
    return text.ToWide();
  }

  // Members are destroyed in reverse order: the interface is released first and the folder object
  // goes last.
  std::unique_ptr<KestraTest::CTestFolder> m_folder;
  std::filesystem::path m_module;
  platform::CComPtr<IKesResource> m_resource;
};

}  // namespace

TEST_F(KesResource, TextsWithTheMissingTextForm) {
  const auto pack = BuildPack({CPackEntry::Text(106003, u"終了しますか？"),
                               CPackEntry::Binary(105800, {1, 2, 3, 4})});
  Install(&pack);
  for (auto method : {&IKesResource::getText, &IKesResource::getString, &IKesResource::getLogString}) {
    EXPECT_EQ(Text(method, 106003), L"終了しますか？");
    // A missing text is still S_OK, which the helper expects, so only the wording tells it apart
    // from a real one.
    EXPECT_EQ(Text(method, 1), L"(1 : no text)");
    // The lookup casts the id to unsigned, where -42 becomes 4294967254 and finds nothing; the
    // placeholder still shows the signed number.
    EXPECT_EQ(Text(method, -42), L"(-42 : no text)");
    EXPECT_EQ(Text(method, 105800), L"(105800 : no text)") << "an image is no text";
  }
  EXPECT_EQ(m_resource->getText(1, nullptr), E_POINTER);
}

TEST_F(KesResource, BinaryAndWholePack) {
  const auto pack = BuildPack({CPackEntry::Binary(105800, {1, 2, 3, 4})});
  Install(&pack);
  LONG size = 0;
  // A null buffer asks for the size of the entry, and the capacity passed in is ignored.
  EXPECT_EQ(m_resource->getBinary(105800, nullptr, &size), S_OK);
  EXPECT_EQ(size, 4);
  BYTE out[4] = {};
  // Room for two of the four bytes: the count comes back as 2 and the third byte must stay
  // untouched.
  size = 2;
  EXPECT_EQ(m_resource->getBinary(105800, out, &size), S_OK);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 0);
  // Set again because the previous call left its count, 2, in the same variable. An unknown id
  // then gives 0 with S_OK, not an error.
  size = 4;
  EXPECT_EQ(m_resource->getBinary(7, out, &size), S_OK);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(m_resource->getBinary(105800, out, nullptr), E_POINTER);
  size = 0;
  EXPECT_EQ(m_resource->getWholeFile(nullptr, &size), S_OK);
  // Scrambling changes no length, so the descrambled pack in the module is as long as the built
  // file, here 12 + 16 + 4 = 32 bytes.
  EXPECT_EQ(size, static_cast<LONG>(pack.size()));
  EXPECT_EQ(m_resource->getWholeFile(nullptr, nullptr), E_POINTER);
}

// The failed load still leaves a pack object, only an empty one, so the calls answer S_OK with
// nothing in them and not E_UNEXPECTED. The sizes start at 10 to show that 0 is really written.
TEST_F(KesResource, WithoutAPackEverythingIsEmpty) {
  Install(nullptr);
  EXPECT_EQ(Text(&IKesResource::getText, 106003), L"(106003 : no text)");
  LONG size = 10;
  EXPECT_EQ(m_resource->getBinary(1, nullptr, &size), S_OK);
  EXPECT_EQ(size, 0);
  size = 10;
  EXPECT_EQ(m_resource->getWholeFile(nullptr, &size), S_OK);
  EXPECT_EQ(size, 0);
}

TEST_F(KesResource, BinderFindsTheExportsOfTheLoadedModule) {
  const auto pack = BuildPack({CPackEntry::Text(5, u"five")});
  Install(&pack);
  // COM loaded the module; loading it again by its path gives the same module and its exports.
  void* handle = dlopen(m_module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  // RTLD_NOLOAD gives a handle only for a module already in the process, so null would mean that
  // creating the class had not loaded this copy.
  ASSERT_NE(handle, nullptr) << "the module is loaded";
  const auto getText = reinterpret_cast<GetTextFunction>(dlsym(handle, kGetTextExport));
  ASSERT_NE(getText, nullptr);
  EXPECT_NE(dlsym(handle, kGetBinaryExport), nullptr);
  EXPECT_NE(dlsym(handle, kGetWholeFileExport), nullptr);
  EXPECT_EQ(std::u16string(getText(5)), u"five");
  // Compares the two addresses, not the characters: repeated calls hand out the same storage and
  // make no new copy.
  EXPECT_EQ(getText(5), getText(5)) << "texts point into the one loaded pack";
  // Gives back only the reference that the dlopen above added.
  dlclose(handle);
}

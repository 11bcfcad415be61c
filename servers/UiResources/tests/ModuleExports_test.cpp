// The UiResources module as its callers bind it: a copy of the built module in a folder of its
// own, loaded by path, with the pack chosen by the locale of the environment.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

#include "TestFolder.h"
#include "UiResources/PackChoice.h"
#include "UiResources/ResourcePack.h"

using namespace UiResources;

namespace {

using GetTextFn = const char16_t* (*)(int);
using GetBinaryFn = int (*)(int, void*, int);
using GetWholeFileFn = int (*)(void*, int);

const std::filesystem::path kOut = KESTRA_OUT_DIR;

// Entry 900 gives every pack a small binary with a known answer: three bytes, the last of them 3.
std::vector<std::uint8_t> PackWithText(std::uint32_t id, std::u16string_view text) {
  return BuildPack({CPackEntry::Text(id, text), CPackEntry::Binary(900, {1, 2, 3})});
}

// One loaded copy of the module, its exports bound by name as the binder does. A module once
// loaded may stay in the process after dlclose, so every copy gets a folder of its own.
class CLoadedServer {
 public:
  // The locale is in the environment only while dlopen runs, so a test sees the pack it expects
  // only if the module reads LC_ALL as it loads. Afterwards the variable is removed, not put back
  // to an earlier value.
  CLoadedServer(const std::filesystem::path& folder, const char* locale) {
    std::filesystem::copy_file(kOut / "UiResources.so", folder / "UiResources.so",
                               std::filesystem::copy_options::overwrite_existing);
    setenv("LC_ALL", locale, 1);
    // RTLD_LOCAL keeps each copy's symbols out of the global scope. The exports are therefore
    // looked up through this handle, and two copies can carry the same names.
    m_handle = dlopen((folder / "UiResources.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    unsetenv("LC_ALL");
    // A failed load leaves the three pointers null, so Bound() is false. The tests assert Bound()
    // before they call through any of them.
    if (m_handle == nullptr) return;
    getText = reinterpret_cast<GetTextFn>(dlsym(m_handle, "_GetText"));
    getBinary = reinterpret_cast<GetBinaryFn>(dlsym(m_handle, "_GetBinary"));
    getWholeFile = reinterpret_cast<GetWholeFileFn>(dlsym(m_handle, "_GetWholeFile"));
  }
  ~CLoadedServer() {
    if (m_handle != nullptr) dlclose(m_handle);
  }
  bool Bound() const { return getText && getBinary && getWholeFile; }
  // Copies the text out of the module, so the result stays valid after the module is closed. A
  // missing text becomes "<null>", which keeps it apart from an empty one.
  std::u16string Text(int id) const {
    const char16_t* text = getText(id);
    return text == nullptr ? u"<null>" : text;
  }

  GetTextFn getText = nullptr;
  GetBinaryFn getBinary = nullptr;
  GetWholeFileFn getWholeFile = nullptr;

 private:
  void* m_handle = nullptr;
};

}  // namespace

TEST(LocaleId, FromPosixNames) {
  // A region without an id of its own takes its language's: en_IE gives 1033, as en_US does. An
  // unknown language gives 127, the same as C, POSIX and an empty name.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"ja_JP.UTF-8", 1041}, {"ja_JP", 1041}, {"ja", 1041},        {"en_US.UTF-8", 1033},
      {"en_GB.UTF-8", 2057}, {"en_IE", 1033}, {"zh_TW.Big5", 1028}, {"de_DE@euro", 1031},
      {"C", 127},            {"C.UTF-8", 127}, {"POSIX", 127},     {"", 127},
      {"xx_YY", 127}};
  for (const auto& [name, id] : cases) EXPECT_EQ(LocaleIdFromName(name), id) << name;
}

// Each write adds a file that ranks above those already there, so the answer climbs from
// default.dat through 1041.dat and res/default.dat to res/1041.dat.
TEST(PackChoice, TriesResFolderThenModuleFolder) {
  KestraTest::CTestFolder folder("pack-choice");
  const auto& lib = folder.path();
  // A path comes back even when no candidate exists, so opening it may still fail.
  EXPECT_EQ(ChoosePackFile(lib, 1041), lib / "default.dat") << "nothing exists";
  KestraTest::CTestFolder::Write(lib / "1041.dat", "x");
  EXPECT_EQ(ChoosePackFile(lib, 1041), lib / "1041.dat");
  KestraTest::CTestFolder::Write(lib / "res/default.dat", "x");
  EXPECT_EQ(ChoosePackFile(lib, 1041), lib / "res/default.dat");
  KestraTest::CTestFolder::Write(lib / "res/1041.dat", "x");
  EXPECT_EQ(ChoosePackFile(lib, 1041), lib / "res/1041.dat");
  // 1033 has no pack in either folder, so it gets the default in res although 1041 has its own.
  EXPECT_EQ(ChoosePackFile(lib, 1033), lib / "res/default.dat");
}

TEST(ModuleExports, LocalePackWinsOverDefault) {
  KestraTest::CTestFolder folder("module-locale");
  KestraTest::CTestFolder::Write(folder / "res/1041.dat", PackWithText(1, u"locale"));
  KestraTest::CTestFolder::Write(folder / "res/default.dat", PackWithText(1, u"default"));
  // The server is declared after the folder, so it is destroyed first and the module is closed
  // before its folder goes.
  CLoadedServer server(folder.path(), "ja_JP.UTF-8");
  ASSERT_TRUE(server.Bound());
  EXPECT_EQ(server.Text(1), u"locale");
}

TEST(ModuleExports, DefaultPackWhenNoLocalePack) {
  KestraTest::CTestFolder folder("module-default");
  KestraTest::CTestFolder::Write(folder / "res/default.dat", PackWithText(1, u"default"));
  // This pack matches the locale but lies outside res, and the default inside res must still win.
  KestraTest::CTestFolder::Write(folder / "1041.dat", PackWithText(1, u"beside the module"));
  CLoadedServer server(folder.path(), "ja_JP.UTF-8");
  ASSERT_TRUE(server.Bound());
  EXPECT_EQ(server.Text(1), u"default");
  std::uint8_t out[3] = {};
  EXPECT_EQ(server.getBinary(900, out, 3), 3);
  EXPECT_EQ(out[2], 3);
  // A null buffer with length 0 asks for the size alone.
  EXPECT_GT(server.getWholeFile(nullptr, 0), 0);
}

TEST(ModuleExports, PackBesideTheModuleWhenNoResFolder) {
  KestraTest::CTestFolder folder("module-beside");
  KestraTest::CTestFolder::Write(folder / "1041.dat", PackWithText(1, u"beside the module"));
  CLoadedServer server(folder.path(), "ja_JP.UTF-8");
  ASSERT_TRUE(server.Bound());
  EXPECT_EQ(server.Text(1), u"beside the module");
}

TEST(ModuleExports, MissingOrDamagedPackServesNothing) {
  int n = 0;
  // The empty string stands for no file at all. The other two are shorter than the 12-byte pack
  // header.
  for (const char* content : {"", "no pack", "LANG"}) {
    KestraTest::CTestFolder folder("module-damaged-" + std::to_string(++n));
    if (*content != '\0') KestraTest::CTestFolder::Write(folder / "res/default.dat", std::string(content));
    CLoadedServer server(folder.path(), "C");
    // The module must load and bind even without a usable pack; only the lookups come back empty.
    ASSERT_TRUE(server.Bound());
    EXPECT_EQ(server.getText(1), nullptr) << content;
    EXPECT_EQ(server.getBinary(900, nullptr, 0), 0);
    EXPECT_EQ(server.getWholeFile(nullptr, 0), 0);
  }
}

TEST(ModuleExports, ProjectPacksByLanguage) {
  // Only default.dat and 1033.dat are copied below. en_GB maps to 2057, which has no pack, so it
  // falls back to the Japanese default just as C does.
  const std::pair<const char*, std::u16string> cases[] = {
      {"ja_JP.UTF-8", u"はい"}, {"C", u"はい"}, {"en_US.UTF-8", u"Yes"}, {"en_GB.UTF-8", u"はい"}};
  int n = 0;
  for (const auto& [locale, yes] : cases) {
    KestraTest::CTestFolder folder("module-project-" + std::to_string(++n));
    std::filesystem::create_directories(folder / "res");
    for (const char* pack : {"default.dat", "1033.dat"})
      std::filesystem::copy_file(kOut / "res" / pack, folder / "res" / pack);
    CLoadedServer server(folder.path(), locale);
    ASSERT_TRUE(server.Bound());
    EXPECT_EQ(server.Text(105000), yes) << locale;
    EXPECT_EQ(server.getText(105800), nullptr) << "an image is no text";
    EXPECT_GT(server.getBinary(105800, nullptr, 0), 8);
    EXPECT_EQ(server.getText(1), nullptr);
  }
}

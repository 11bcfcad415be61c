/*
 * Runs plug-in creation through CFactoryImpl and the loader behind it against small test modules,
 * and checks names, paths, counts and errors. A creation request picks a loader by library path,
 * opens the library, binds its Create and Delete exports, makes the object and initialises it. A
 * probe passed in through the configuration counts Initialize and Delete calls, so ownership can
 * be checked from outside the module. Loaders are shared by path and outlive the objects, so tests
 * that name the same library also share its load and bind counts.
 */
#include "KestraLib/DynamicLoader.h"
#include "KestraLib/Exception.h"
#include "KestraLib/FactoryImpl.h"
#include "KestraLib/SelfFreeing.h"
#include "LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace {

using namespace KestraLib;
using LoaderTest::ModuleFolder;
using LoaderTest::ModulePaths;
using LoaderTest::TestMotion;
using LoaderTest::WithProbe;

// Runs action and expects the loader's install-data error with this message and line.
void ExpectLoaderError(const std::function<void()>& action, const std::wstring& message, int line) {
  try {
    // An exception of another type is not caught here; it leaves this function and fails the
    // calling test.
    action();
    ADD_FAILURE() << "no exception";
  } catch (const CException_InstallDataError& e) {
    // The message is copied into a wstring so that the text is compared, not the pointer.
    EXPECT_EQ(std::wstring(e.GetWideMessage()), message);
    // The line separates errors raised at different places in the same source: 30 and 33 come from
    // the folder and name checks, 41 from loading, 49 and 60 from binding, 77 from looking up an
    // entry.
    EXPECT_EQ(e.GetLine(), line);
    EXPECT_STREQ(e.GetFile(), "./DynamicLoader.cpp");
    EXPECT_STREQ(e.GetRevision(), "$Rev: 227 $");
  }
}

TEST(EntryNames, EachKindHasItsCreateAndDeletePair) {
  using Kind = CFactoryImpl::enDllKind;
  const std::pair<Kind, const wchar_t*> kinds[] = {
      {Kind::BinaryTakerLive, L"BinaryTakerLive"},     {Kind::MotionVisualizer, L"MotionVisualizer"},
      {Kind::AudioWavelizer, L"AudioWavelizer"},       {Kind::ImageVisualizer, L"ImageVisualizer"},
      {Kind::CameraController, L"CameraController"},   {Kind::EventFeed, L"EventFeed"},
      {Kind::BinarySender, L"BinarySender"},           {Kind::AudioOutWavelizer, L"AudioOutWavelizer"},
      {Kind::CameraConfigChecker, L"CameraConfigChecker"},
  };
  for (const auto& [kind, name] : kinds) {
    const std::vector<std::wstring>& names = CFactoryImpl::GetEntryNames(kind);
    EXPECT_EQ(names, (std::vector<std::wstring>{std::wstring(L"Create") + name, std::wstring(L"Delete") + name}));
    // Comparing addresses shows that a second call returns the same vector, not an equal copy.
    EXPECT_EQ(&names, &CFactoryImpl::GetEntryNames(kind));
  }
  EXPECT_THROW(CFactoryImpl::GetEntryNames(Kind(9)), CException_LogicError);
}

TEST(LoaderCache, OneLoaderPerExactPath) {
  // Nothing is opened when a loader is handed out, so these paths need not exist. The path text is
  // the key: a change of case or a doubled slash gives another loader, even where the file system
  // would reach the same file.
  const auto a = GetDynamicLoader(L"/opt/kestra/Plugin.dll");
  EXPECT_EQ(a, GetDynamicLoader(L"/opt/kestra/Plugin.dll"));
  EXPECT_NE(a, GetDynamicLoader(L"/opt/kestra/plugin.dll"));
  EXPECT_NE(a, GetDynamicLoader(L"/opt/kestra//Plugin.dll"));
  EXPECT_FALSE(a->IsLoaded());
}

TEST(LoaderPath, IsDllPathSlashNameDotDllWithDllPathUnchanged) {
  const CPathConfig paths(L"/opt/kestra/lib/", L"/opt/kestra/model");
  // The folder already ends in a slash and still gets another, so the result holds
  // "lib//DecodeH264.dll". Trimming it would change the loader's key and the path shown in error
  // messages.
  EXPECT_EQ(CFactoryImpl::GetLoader(paths, L"DecodeH264")->GetPath(), L"/opt/kestra/lib//DecodeH264.dll");
}

// Library names come from model files: only plain base names may be joined to the folder, and
// only to an absolute one.
TEST(LoaderPath, RefusesNamesThatAreNotPlainAndRelativeFolders) {
  // Two dots in a row are refused even inside a name, as in "a..b", while the single dot in "v2.1"
  // below is accepted. Letters outside ASCII, such as the one in the last name, are refused too.
  for (const wchar_t* name : {L"../TestMotionVisualizer", L"sub/Decode", L"..", L"a..b", L"",
                              L"Decode H264", L"Decode\\H264", L"/abs", L"D\u00e9code"}) {
    ExpectLoaderError([&] { CFactoryImpl::GetLoader(ModulePaths(), name); },
                      std::wstring(L"DLL name [") + name + L"] is not a plain library name.", 33);
  }
  // The library name is a valid one here, so the folder is the sole reason for the error.
  for (const wchar_t* folder : {L"testmodules", L"", L"./lib"}) {
    ExpectLoaderError([&] { CFactoryImpl::GetLoader(CPathConfig(folder, L"/m"), L"DecodeH264"); },
                      std::wstring(L"DllPath [") + folder + L"] is not an absolute path.", 30);
  }
  EXPECT_NO_THROW(CFactoryImpl::GetLoader(ModulePaths(), L"Decode-H264_v2.1"));
}

TEST(Loader, LoadsAndBindsOnceHoweverManyObjectsAreMade) {
  KestraTest::CProbe probe;
  // Declared after the probe, so the objects are destroyed first and their Delete calls still find
  // it alive.
  std::vector<std::unique_ptr<IMotionVisualizer>> objects;
  for (int i = 0; i < 40; ++i) {
    objects.push_back(CFactoryImpl::CreateMotionVisualizer(ModulePaths(), L"TestMotionVisualizer",
                                                           WithProbe(probe), TestMotion()));
  }
  const auto loader = CFactoryImpl::GetLoader(ModulePaths(), L"TestMotionVisualizer");
  EXPECT_EQ(loader->GetLoadCount(), 1u);
  // Bindings are counted per export, not per object: Create and Delete make 2, however many of the
  // 40 objects use them.
  EXPECT_EQ(loader->GetBindCount(), 2u);
  // Kept to show at the end that the later creation did not bind the export again at another
  // address.
  const void* create = loader->GetEntry(L"CreateMotionVisualizer");
  EXPECT_EQ(probe.initialized, 40);
  EXPECT_EQ(probe.deleted, 0);

  objects.resize(10);  // each wrapper's death calls Delete once
  EXPECT_EQ(probe.deleted, 30);
  objects.push_back(CFactoryImpl::CreateMotionVisualizer(ModulePaths(), L"TestMotionVisualizer",
                                                         WithProbe(probe), TestMotion()));
  objects.clear();
  EXPECT_EQ(probe.initialized, 41);
  EXPECT_EQ(probe.deleted, 41);
  EXPECT_TRUE(loader->IsLoaded());  // destroying objects never unloads
  EXPECT_EQ(loader->GetLoadCount(), 1u);
  EXPECT_EQ(loader->GetBindCount(), 2u);
  EXPECT_EQ(loader->GetEntry(L"CreateMotionVisualizer"), create);
}

TEST(Loader, InitializeThatThrowsDeletesTheObjectOnceFirst) {
  KestraTest::CProbe probe;
  try {
    CFactoryImpl::CreateMotionVisualizer(ModulePaths(), L"TestMotionVisualizer",
                                         WithProbe(probe, {{L"ThrowOnInitialize", L"1"}}), TestMotion());
    FAIL() << "no exception";
  } catch (const CException_CameraDataError& e) {  // the plug-in's own exception, unchanged
    EXPECT_STREQ(e.GetWideMessage(), L"Initialize refused.");
    // The call is counted although it throws, which proves that Initialize was reached.
    EXPECT_EQ(probe.initialized, 1);
    // Delete has already run when the exception arrives here. The check after the handler would
    // catch a second Delete during unwinding.
    EXPECT_EQ(probe.deleted, 1);
  }
  EXPECT_EQ(probe.deleted, 1);
}

TEST(Loader, MissingDeleteExportFailsBindsNothingAndLeavesTheLibraryLoaded) {
  // The second round shows that a failed bind is not remembered as success: the same error comes
  // again, while the library is still loaded just once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ExpectLoaderError(
        [] { CFactoryImpl::CreateMotionVisualizer(ModulePaths(), L"TestNoDelete", {}, TestMotion()); },
        L"entryNameはDLLで定義されていない", 60);
  }
  const auto loader = CFactoryImpl::GetLoader(ModulePaths(), L"TestNoDelete");
  EXPECT_TRUE(loader->IsLoaded());
  EXPECT_EQ(loader->GetLoadCount(), 1u);
  EXPECT_EQ(loader->GetBindCount(), 0u);  // all or nothing: the Create export is not bound either
  // Asking for an unbound name throws instead of returning null.
  ExpectLoaderError([&] { loader->GetEntry(L"CreateMotionVisualizer"); }, L"entryNameは設定されていない", 77);
}

TEST(Loader, NullFromCreateIsAnInstallDataErrorNamingTheExport) {
  try {
    CFactoryImpl::CreateMotionVisualizer(ModulePaths(), L"TestNullCreate", {}, TestMotion());
    FAIL() << "no exception";
  } catch (const CException_InstallDataError& e) {
    const std::wstring message = e.GetWideMessage();
    // Only the export name and the library path are looked for, so the rest of the wording may
    // change.
    EXPECT_NE(message.find(L"CreateMotionVisualizer"), std::wstring::npos);
    EXPECT_NE(message.find(ModuleFolder() + L"/TestNullCreate.dll"), std::wstring::npos);
  }
}

TEST(Loader, DuplicateNamesInOneLoadFailAndBindNothing) {
  const std::string path = KESTRA_OUT_DIR "/testmodules/TestMotionVisualizer.dll";
  // A cached loader could already hold bindings from earlier tests, and the zero count below would
  // then fail.
  CDynamicLoader loader(platform::Utf8ToWide(path));  // a loader of its own, outside the cache
  ExpectLoaderError([&] { loader.Load({L"CreateMotionVisualizer", L"DeleteMotionVisualizer", L"CreateMotionVisualizer"}); },
                    L"entryName重複", 49);
  EXPECT_TRUE(loader.IsLoaded());
  EXPECT_EQ(loader.GetBindCount(), 0u);
  // Repeats are refused within one call but allowed across calls. The first call binds Create, the
  // second skips it and adds Delete, so the count is 2 and not 3.
  loader.Load({L"CreateMotionVisualizer"});
  loader.Load({L"CreateMotionVisualizer", L"DeleteMotionVisualizer"});  // bound names are skipped
  EXPECT_EQ(loader.GetBindCount(), 2u);
  EXPECT_NE(loader.GetEntry(L"DeleteMotionVisualizer"), nullptr);
}

TEST(Loader, MissingLibraryFailsWithThePathAsBuiltAndIsTriedAgainLater) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs apart, and the removal clears what an earlier run with the
  // same id may have left.
  const fs::path folder = fs::path(KESTRA_TEST_HOME) / ("late-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const CPathConfig paths(platform::Utf8ToWide(folder.string()), L"/m");
  const std::wstring built = platform::Utf8ToWide(folder.string()) + L"/LateVisualizer.dll";

  ExpectLoaderError([&] { CFactoryImpl::CreateMotionVisualizer(paths, L"LateVisualizer", {}, TestMotion()); },
                    L"DLL [" + built + L"] load error.", 41);
  // The shared loader stays in its unloaded state after the failure, which is what lets the next
  // request try again.
  EXPECT_FALSE(CFactoryImpl::GetLoader(paths, L"LateVisualizer")->IsLoaded());

  // The copy has the .so suffix although the loader's path ends in .dll; the load below succeeds
  // with only this file in the folder.
  fs::copy_file(fs::path(KESTRA_OUT_DIR) / "testmodules" / "TestMotionVisualizer.so", folder / "LateVisualizer.so");
  KestraTest::CProbe probe;
  auto visualizer = CFactoryImpl::CreateMotionVisualizer(paths, L"LateVisualizer", WithProbe(probe), TestMotion());
  EXPECT_EQ(probe.initialized, 1);
  // The failed attempt is not counted, so the later success makes this 1.
  EXPECT_EQ(CFactoryImpl::GetLoader(paths, L"LateVisualizer")->GetLoadCount(), 1u);
  visualizer.reset();
  EXPECT_EQ(probe.deleted, 1);
  fs::remove_all(folder);  // the module stays mapped; its file may go
}

TEST(Loader, CreatePluginGivesTheObjectAsTheModuleMadeIt) {
  // Kept outside the inner block because the object's Delete reports to the probe when that block
  // ends.
  KestraTest::CProbe probe;
  {
    CPluginPtr<IMotionVisualizer> object = CFactoryImpl::CreatePlugin<IMotionVisualizer>(ModulePaths(), L"TestMotionVisualizer");
    ASSERT_TRUE(object);
    // CreatePlugin stops after Create, so the caller must call Initialize itself; until then there
    // is no configuration.
    EXPECT_EQ(object->GetMotionConfig(), nullptr);  // not initialised
    object->Initialize(WithProbe(probe), TestMotion());
    EXPECT_EQ(probe.initialized, 1);
  }
  EXPECT_EQ(probe.deleted, 1);
  // The mapping from interface to kind is checked at compile time, so a wrong one stops the build.
  static_assert(CFactoryImpl::KindOf<IAudioWavelizer>() == CFactoryImpl::enDllKind::AudioWavelizer);
  static_assert(CFactoryImpl::KindOf<ICameraConfigChecker>() == CFactoryImpl::enDllKind::CameraConfigChecker);
}

}  // namespace

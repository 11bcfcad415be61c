/*
 * Takes the in-process COM layer from registration to unloading, with a real server module in a
 * shared object and the regsvr tool run as a child process. Each fixture test points
 * KESTRA_COM_REGISTRY at a class file of its own, puts entries there through the tool, from code
 * or by hand, and then asks for objects and compares the HRESULTs. That variable is the state the
 * test process and the tool share, so it is set before either looks up a class and put back
 * afterwards. The last tests need no server and cover the join count of a thread and two path
 * lookups.
 */
#include "platform/com.h"
#include "platform/profile.h"

#include "TestComServer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kModules = fs::path(KESTRA_OUT_DIR) / "testmodules";

// Each test has its own class registry file, which the regsvr tool inherits.
class ComServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The variable must be set before the test program starts, and so must XDG_DATA_HOME below:
    // getenv gives null for an unset name, and a std::string cannot be assigned from null.
    m_old = std::getenv("KESTRA_COM_REGISTRY");
    m_dir = fs::path(std::getenv("XDG_DATA_HOME")) / "com" / testing::UnitTest::GetInstance()->current_test_info()->name();
    // A run that was cut short leaves its class file behind, and the "not registered" checks would
    // then find old entries. So the folder is removed before the test as well as after it.
    fs::remove_all(m_dir);
    m_registry = m_dir / "sub" / "classes.ini";  // the folder is made by registration
    setenv("KESTRA_COM_REGISTRY", m_registry.c_str(), 1);
  }
  void TearDown() override {
    setenv("KESTRA_COM_REGISTRY", m_old.c_str(), 1);
    fs::remove_all(m_dir);
  }

  // Runs the tool through the shell and gives its exit code, or -1 when it did not exit normally.
  // The arguments reach the shell unchanged, so a path has to go through Quoted first. Output is
  // thrown away; the tests judge by the code alone.
  static int RunRegsvr(const std::string& arguments) {
    const std::string command = std::string("'") + KESTRA_REGSVR + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system gives a wait status and not the exit code: on Linux an exit with 2 arrives as
    // 512, and WEXITSTATUS turns it back into 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Single quotes keep spaces and shell characters in the path literal. This holds for paths that
  // contain no single quote themselves.
  static std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

  // Hands the tool the whole folder, which also holds NotComServer.so, so exit code 0 includes
  // passing that module over. A failed ASSERT_EQ leaves only this helper; the calling test runs on
  // and fails at its first creation.
  void RegisterTestModule() { ASSERT_EQ(RunRegsvr(Quoted(kModules)), 0); }

  std::string m_old;
  fs::path m_dir;
  fs::path m_registry;
};

TEST_F(ComServerTest, RegisterCreateUnregister) {
  platform::CComPtr<ITestAdder> adder;
  // Nothing is registered yet, which shows that the fixture's file is the one consulted.
  EXPECT_EQ(platform::CreateInstance(CLSID_TestAdder, adder), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(adder.Get(), nullptr);

  RegisterTestModule();
  ASSERT_EQ(platform::CreateInstance(CLSID_TestAdder, adder), S_OK);
  LONG sum = 0;
  EXPECT_EQ(adder->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  platform::CComPtr<ITestNamed> named;
  // ITestNamed does not derive from ITestAdder, so this needs a real interface lookup on the
  // object and not just a cast.
  ASSERT_EQ(adder.QueryInterface(named), S_OK);
  platform::CBstr name;
  ASSERT_EQ(named->Name(name.Receive()), S_OK);
  // The two characters outside ASCII show that the name survives the way from wide text to a
  // 16-bit BSTR in the module and back to wide text here.
  EXPECT_EQ(name.ToWide(), L"TestAdder \u00e9\u65e5");
  // The second class id leads to the same C++ class. Asking for the derived interface at creation
  // shows that the object answers for ITestAdderEx as well as for its base.
  platform::CComPtr<ITestAdderEx> second;
  ASSERT_EQ(platform::CreateInstance(CLSID_TestAdderApartment, second), S_OK);
  EXPECT_EQ(second->Negate(5, &sum), S_OK);
  EXPECT_EQ(sum, -5);

  ASSERT_EQ(RunRegsvr("-u " + Quoted(kModules)), 0);
  platform::CComPtr<ITestAdder> after;
  // One run with -u has to take out both class ids of the module, so both are tried.
  EXPECT_EQ(platform::CreateInstance(CLSID_TestAdder, after), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(platform::CreateInstance(CLSID_TestAdderApartment, after), REGDB_E_CLASSNOTREG);
  // Objects made before stay usable: the module is never unloaded.
  EXPECT_EQ(adder->Add(1, 1, &sum), S_OK);
}

TEST_F(ComServerTest, RegistrationWritesTheClassEntriesAndKeepsOthers) {
  // The entries below are written before the tool has run, so the folder it would have made must
  // be made here.
  fs::create_directories(m_registry.parent_path());
  ASSERT_TRUE(platform::WritePrivateProfileString(L"{00000000-1111-2222-3333-444444444444}", L"InprocServer32",
                                                  L"/elsewhere/Other.so", m_registry));
  // A stale entry of the same class is replaced whole.
  ASSERT_TRUE(platform::WritePrivateProfileString(platform::FormatGuid(CLSID_TestAdder), L"Stale", L"1", m_registry));
  RegisterTestModule();

  const std::wstring section = platform::FormatGuid(CLSID_TestAdder);
  // The entry holds an absolute path with links resolved, so the expected value is made canonical
  // too; the path as spelled in kModules could differ from it.
  const fs::path module = fs::canonical(kModules / "TestComServer.so");
  EXPECT_EQ(platform::ReadProfileValue(m_registry, section, L"InprocServer32"), module.wstring());
  EXPECT_EQ(platform::ReadProfileValue(m_registry, section, L"ThreadingModel"), L"Both");
  EXPECT_EQ(platform::ReadProfileValue(m_registry, section, L"ProgID"), L"Kestra.TestAdder.1");
  EXPECT_EQ(platform::ReadProfileValue(m_registry, section, L"VersionIndependentProgID"), L"Kestra.TestAdder");
  EXPECT_EQ(platform::ReadProfileValue(m_registry, section, L"Description"), L"TestAdder Class");
  EXPECT_FALSE(platform::ReadProfileValue(m_registry, section, L"Stale"));
  const std::wstring apartment = platform::FormatGuid(CLSID_TestAdderApartment);
  EXPECT_EQ(platform::ReadProfileValue(m_registry, apartment, L"ThreadingModel"), L"Apartment");
  // This class has empty text for its ProgID in the server's table. The value is then left out
  // altogether, not written as an empty one.
  EXPECT_FALSE(platform::ReadProfileValue(m_registry, apartment, L"ProgID"));

  ASSERT_EQ(RunRegsvr("-u " + Quoted(kModules)), 0);
  // Both sections of the test server are gone, and the class that another module registered is the
  // only one left.
  EXPECT_EQ(platform::ReadProfileSectionNames(m_registry),
            std::vector<std::wstring>{L"{00000000-1111-2222-3333-444444444444}"});
}

// The exit codes tell the cases apart: 2 for a wrong command line, 1 for a path that cannot be
// handled, 0 when nothing failed, even if nothing was registered.
TEST_F(ComServerTest, RegsvrReportsUsageAndMissingPaths) {
  EXPECT_EQ(RunRegsvr(""), 2);
  EXPECT_EQ(RunRegsvr("-x " + Quoted(kModules)), 2);
  EXPECT_EQ(RunRegsvr(Quoted(m_dir / "nothing-here")), 1);
  // A module that is no server is passed over.
  EXPECT_EQ(RunRegsvr(Quoted(kModules / "NotComServer.so")), 0);
  // None of the four runs registered a class, so not even an empty class file may appear.
  EXPECT_FALSE(fs::exists(m_registry));
}

TEST_F(ComServerTest, RegsvrPassesOverUnloadableModulesThatAreNoServers) {
  // A module that cannot be loaded (here: no ELF at all) and does not name DllRegisterServer
  // is passed over; one that names it is a server that failed to load.
  fs::create_directories(m_dir / "unloadable");
  const fs::path plain = m_dir / "unloadable" / "NeedsMissingLibrary.so";
  const fs::path server = m_dir / "unloadable" / "BrokenServer.so";
  {
    std::FILE* file = std::fopen(plain.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not a module", file);
    std::fclose(file);
    file = std::fopen(server.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // fwrite with a count is needed because fputs would stop at the first zero byte. The 22 bytes
    // are x, a zero, the 17 letters of the name, a zero, y and the zero that ends the literal.
    std::fwrite("x\0DllRegisterServer\0y", 1, 22, file);
    std::fclose(file);
  }
  EXPECT_EQ(RunRegsvr(Quoted(plain)), 0);
  EXPECT_EQ(RunRegsvr(Quoted(server)), 1);
}

TEST_F(ComServerTest, RegistersOneModuleFromCode) {
  // S_FALSE is a success code, so a caller that tests with FAILED does not see a module without a
  // server as an error. A missing file does fail, as the next line shows.
  EXPECT_EQ(platform::ComRegisterModule(kModules / "NotComServer.so"), S_FALSE);
  EXPECT_EQ(platform::ComRegisterModule(m_dir / "Missing.so"), CO_E_ERRORINDLL);
  ASSERT_EQ(platform::ComRegisterModule(kModules / "TestComServer.so"), S_OK);
  platform::CComPtr<ITestAdder> adder;
  EXPECT_EQ(platform::CreateInstance(CLSID_TestAdder, adder), S_OK);
  // The second argument turns the call into unregistration, the counterpart of -u on the command
  // line.
  ASSERT_EQ(platform::ComRegisterModule(kModules / "TestComServer.so", true), S_OK);
  EXPECT_EQ(platform::CreateInstance(CLSID_TestAdder, adder), REGDB_E_CLASSNOTREG);
}

TEST_F(ComServerTest, BrokenEntriesFailWithTheirOwnResults) {
  struct Case {
    const char* name;
    CLSID clsid;
    std::wstring module;  // empty: the entry has an empty value
    HRESULT expected;
  };
  const std::wstring server = fs::canonical(kModules / "TestComServer.so").wstring();
  // The cases fail at successive steps: finding the file, finding the entry point in it, and
  // finding the class in the server. A relative path gives the same result as a missing file, and
  // an empty one counts as no registration.
  const Case cases[] = {
      {"missing_file", CLSID_TestAdder, (m_dir / "Missing.so").wstring(), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
      {"relative_path", CLSID_TestAdder, L"testmodules/TestComServer.so", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
      {"empty_path", CLSID_TestAdder, L"", REGDB_E_CLASSNOTREG},
      {"no_entry_point", CLSID_TestAdder, fs::canonical(kModules / "NotComServer.so").wstring(), CO_E_ERRORINDLL},
      {"class_not_served", platform::MakeGuid("{11111111-2222-3333-4444-555555555555}"), server,
       CLASS_E_CLASSNOTAVAILABLE},
  };
  fs::create_directories(m_registry.parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring section = platform::FormatGuid(c.clsid);
    ASSERT_TRUE(platform::WritePrivateProfileString(section, L"InprocServer32", c.module, m_registry));
    // Starts as a non-null pointer, so the null check after the call proves that a failed creation
    // clears the result.
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_ALL, IUnknown::kIid, &object), c.expected);
    EXPECT_EQ(object, nullptr);
    // Leaving out both key and value deletes the whole section. Four of the cases use the same
    // class id, and each must start without the entry of the one before.
    ASSERT_TRUE(platform::WritePrivateProfileString(section, std::nullopt, std::nullopt, m_registry));
  }
}

TEST_F(ComServerTest, ContextAggregationAndMissingInterface) {
  RegisterTestModule();
  void* object = nullptr;
  // The class is registered, but only as an in-process server, so a request for a local server
  // alone finds nothing.
  EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_LOCAL_SERVER, IUnknown::kIid, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_ALL, IUnknown::kIid, nullptr), E_POINTER);
  platform::CComPtr<IUnknown> outer;
  ASSERT_EQ(platform::CreateInstance(CLSID_TestAdder, outer, CLSCTX_INPROC_SERVER), S_OK);
  // An outer object asks for aggregation, which the class refuses. The pointer only has to be
  // non-null, so another object of the same class will do.
  EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, outer, CLSCTX_ALL, IUnknown::kIid, &object), CLASS_E_NOAGGREGATION);
  // The class is found here and the object made; only the interface is missing. The result must
  // therefore differ from REGDB_E_CLASSNOTREG.
  EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_ALL, IStream::kIid, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ComServerTest, TextMemoryAndStreamsCrossTheModuleBoundary) {
  RegisterTestModule();
  platform::CComPtr<ITestAdder> adder;
  ASSERT_EQ(platform::CreateInstance(CLSID_TestAdder, adder), S_OK);

  // BSTRs made on one side are freed on the other; null and empty stay apart.
  platform::CBstr copy;
  ASSERT_EQ(adder->Echo(nullptr, copy.Receive()), S_OK);
  EXPECT_TRUE(copy.IsNull());
  // An empty view gives a BSTR that exists and has length 0, unlike the null passed above. Echo
  // has to keep the two apart.
  platform::CBstr empty(std::u16string_view(u""));
  ASSERT_EQ(adder->Echo(empty, copy.Receive()), S_OK);
  EXPECT_FALSE(copy.IsNull());
  EXPECT_EQ(copy.Length(), 0u);
  // The length 3 is given because a view made from the bare literal would end at the zero after a.
  // Getting all three units back shows that the copy goes by the stored length and not by a
  // terminator.
  platform::CBstr text(std::u16string_view(u"a\0b", 3));
  ASSERT_EQ(adder->Echo(text, copy.Receive()), S_OK);
  EXPECT_EQ(copy.View(), std::u16string_view(u"a\0b", 3));

  // A block the module allocated is read and freed here through its 32-bit value.
  ULONG value = 0;
  ASSERT_EQ(adder->MakeBlock(1000, 0x5A, &value), S_OK);
  HGLOBAL block = platform::HGlobalFromValue(value);
  ASSERT_EQ(GlobalSize(block), 1000u);
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  // The first and the last of the 1000 bytes are checked, so a fill that stopped short would show.
  EXPECT_EQ(bytes[0], 0x5A);
  EXPECT_EQ(bytes[999], 0x5A);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);

  // A stream made here is recognised there.
  platform::CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, 1, stream.Receive()), S_OK);
  ASSERT_EQ(stream->Write("12345", 5, nullptr), S_OK);
  ULONG size = 0;
  ASSERT_EQ(adder->BlockSizeOf(stream, &size), S_OK);
  // The module sees exactly the 5 bytes written, so the block's size follows the data and not some
  // larger reserve.
  EXPECT_EQ(size, 5u);
}

TEST_F(ComServerTest, ModuleCountsItsObjectsAndLocks) {
  RegisterTestModule();
  platform::CComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_TestAdder, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::kIid,
                             factory.ReceiveVoid()),
            S_OK);
  const fs::path module = fs::canonical(kModules / "TestComServer.so");
  // RTLD_NOLOAD gives a handle only for a module that is already loaded. The test so gets the very
  // instance CoGetClassObject loaded, with its live counters, and not a fresh copy.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto canUnload = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(handle, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_FALSE);  // the factory itself is alive

  platform::CComPtr<ITestAdder> adder;
  ASSERT_EQ(factory->CreateInstance(nullptr, ITestAdder::kIid, adder.ReceiveVoid()), S_OK);
  LONG live = 0;
  ASSERT_EQ(adder->LiveObjects(&live), S_OK);
  // At least one and not exactly one: the check needs only the object made here to be counted.
  EXPECT_GE(live, 1);
  // The lock is taken before both references go, so afterwards it is the only thing that keeps the
  // module busy.
  ASSERT_EQ(factory->LockServer(1), S_OK);
  factory.Reset();
  adder.Reset();
  EXPECT_EQ(canUnload(), S_FALSE);  // locked

  // The first factory is gone, so a new one has to take the lock off. That works because the lock
  // count belongs to the module and not to one factory object.
  ASSERT_EQ(CoGetClassObject(CLSID_TestAdder, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::kIid,
                             factory.ReceiveVoid()),
            S_OK);
  ASSERT_EQ(factory->LockServer(0), S_OK);
  factory.Reset();
  // S_OK needs every object and lock of the module gone. The module stays loaded between tests, so
  // an object leaked by an earlier test in the same process would show up here.
  EXPECT_EQ(canUnload(), S_OK);
  dlclose(handle);  // drops only the reference taken here
}

TEST(ComRuntime, JoinsCountPerThread) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // A repeated join gives S_FALSE but still counts, so it needs its own CoUninitialize. The
  // different threading kind is no error here.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // one too many is harmless
  // S_OK and not S_FALSE: the surplus CoUninitialize did not push the count below zero, and this
  // join is a first one again.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(ComRuntime, RegistryFileFollowsTheVariable) {
  // Copied into a string at once, because the pointer from getenv may no longer be valid after
  // unsetenv.
  const std::string old = std::getenv("KESTRA_COM_REGISTRY");
  EXPECT_EQ(platform::ComClassRegistryPath(), fs::path(old));
  unsetenv("KESTRA_COM_REGISTRY");
  EXPECT_EQ(platform::ComClassRegistryPath(), fs::path(std::getenv("XDG_CONFIG_HOME")) / "Kestra" / "classes.ini");
  // Later tests in this process read the variable again, and the fixture's SetUp cannot cope with
  // an unset one.
  setenv("KESTRA_COM_REGISTRY", old.c_str(), 1);
}

TEST(ComRuntime, ModulePathOfTheProgram) {
  EXPECT_EQ(platform::ComModulePath(), fs::canonical("/proc/self/exe"));
}

}  // namespace

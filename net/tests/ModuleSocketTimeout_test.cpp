// Each network module keeps its own socket time-out: two modules built from one source, loaded
// into one process, and this test program's own copy.
#include "net/MyLockedSocket.h"
#include "net/SocketHelpers.h"
#include "platform/library.h"

#include <gtest/gtest.h>

namespace {

struct CModule {
  explicit CModule(const std::wstring& name)
      : handle(platform::LoadLibrary(std::wstring(L"" KESTRA_OUT_DIR "/testmodules/") + name + L".so")) {
    set = reinterpret_cast<void (*)(int)>(platform::GetProcAddress(handle, "SetModuleSocketTimeoutSeconds"));
    get = reinterpret_cast<unsigned (*)()>(platform::GetProcAddress(handle, "NewSocketTimeout"));
  }
  platform::HMODULE handle;
  void (*set)(int) = nullptr;
  unsigned (*get)() = nullptr;
};

TEST(ModuleSocketTimeout, EachModuleKeepsItsOwn) {
  const int own = ModuleSocketTimeout;
  CModule a(L"SocketTimeoutA"), b(L"SocketTimeoutB");
  ASSERT_TRUE(a.handle && a.set && a.get) << platform::GetLastLibraryError();
  ASSERT_TRUE(b.handle && b.set && b.get) << platform::GetLastLibraryError();
  EXPECT_EQ(a.get(), 30000u);  // the value at load
  a.set(5);
  b.set(12);
  EXPECT_EQ(a.get(), 5000u);
  EXPECT_EQ(b.get(), 12000u);
  EXPECT_EQ(ModuleSocketTimeout, own);
  // A socket keeps the value it was built with.
  CMyLockedSocket before;
  ModuleSocketTimeout = 7000;
  CMyLockedSocket after;
  EXPECT_EQ(before.m_nTimeout, static_cast<unsigned>(own));
  EXPECT_EQ(after.m_nTimeout, 7000u);
  ModuleSocketTimeout = own;
}

}  // namespace

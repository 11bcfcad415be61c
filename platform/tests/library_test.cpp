/*
 * Checks how a Windows-style library name becomes the path of a shared module and how loading
 * reports failure. LoadLibrary answers null, and GetLastLibraryError then holds the reason as
 * text.
 */
#include "platform/library.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// A .dll ending in either case is replaced, while other dots stay: the one in the folder k.d is no
// extension, and Ruz.Bridge.dll keeps its inner dot.
TEST(Library, DllNamesMapToTheModuleOfTheSameStem) {
  struct Case {
    const wchar_t* library;
    const wchar_t* module;
  } const cases[] = {
      {L"/opt/k/DecodeH264.dll", L"/opt/k/DecodeH264.so"},
      {L"/opt/k/DecodeH264.DLL", L"/opt/k/DecodeH264.so"},
      {L"/opt/k/DecodeH264", L"/opt/k/DecodeH264.so"},
      {L"/opt/k.d/DecodeH264", L"/opt/k.d/DecodeH264.so"},
      {L"/opt/k/DecodeH264.so", L"/opt/k/DecodeH264.so"},
      {L"/opt/k/Ruz.Bridge.dll", L"/opt/k/Ruz.Bridge.so"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ModulePathForLibrary(c.library), c.module) << c.library;
}

TEST(Library, OnlyAbsolutePathsAreLoaded) {
  EXPECT_EQ(platform::LoadLibrary(L"libc.so.6"), nullptr);
  EXPECT_EQ(platform::GetLastLibraryError(), "not an absolute path");
  EXPECT_EQ(platform::LoadLibrary(L""), nullptr);
}

TEST(Library, MissingModuleFailsWithTheLoadersText) {
  EXPECT_EQ(platform::LoadLibrary(L"/nonexistent/Nothing.dll"), nullptr);
  EXPECT_NE(platform::GetLastLibraryError().find("Nothing.so"), std::string::npos)
      << platform::GetLastLibraryError();
}

TEST(Library, ModulePathOfAnAddressInTheProgram) {
  char self[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
  // LoadLibrary is linked into the test program, so its address must lead back to the program's
  // own resolved path.
  const std::wstring path = platform::GetModulePathOf(reinterpret_cast<const void*>(&platform::LoadLibrary));
  EXPECT_EQ(path, std::wstring(self, self + std::string(self).size()));
}

}  // namespace

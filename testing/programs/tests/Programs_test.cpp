// The program finder: listed programs come from Debian's folders; a missing one fails at once
// with the package to add.
#include "testprograms/Programs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::string ErrorOf(void (*call)()) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(RequireProgram, FindsListedProgramsInSystemFolders) {
  EXPECT_EQ(testprograms::RequireProgram("ffmpeg"), "/usr/bin/ffmpeg");
  EXPECT_EQ(testprograms::RequireProgram("/usr/bin/python3"), "/usr/bin/python3");
  EXPECT_EQ(testprograms::PackageOf("parec"), "pulseaudio-utils");
  EXPECT_NO_THROW(testprograms::RequirePythonModule("json"));
}

TEST(RequireProgram, MissingProgramFailsAtOnceNamingItsPackage) {
  EXPECT_EQ(ErrorOf([] { testprograms::RequireProgram("kestra-no-such-program", "kestra-no-such-package"); }),
            "kestra-no-such-program is missing: add kestra-no-such-package to tools/install-deps");
  EXPECT_EQ(ErrorOf([] { testprograms::RequireProgram("/usr/bin/kestra-no-such-program", "pkg"); }),
            "/usr/bin/kestra-no-such-program is missing: add pkg to tools/install-deps");
  // A name the list lacks is a mistake of the test, told as such.
  EXPECT_NE(ErrorOf([] { testprograms::RequireProgram("kestra-unlisted"); }).find("is not in"), std::string::npos);
  EXPECT_NE(ErrorOf([] { testprograms::RequirePythonModule("kestra-unlisted"); }).find("is not in"), std::string::npos);
}

}  // namespace

/*
 * Checks that platform::OutputDebugString writes to standard error when KESTRA_TRACE exists, even
 * with an empty value, and stays silent otherwise. Narrow and wide lines share the stream in call
 * order, the wide one as UTF-8.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Captured(const char* env, void (*emit)()) {
  if (env != nullptr)
    setenv("KESTRA_TRACE", env, 1);
  else
    unsetenv("KESTRA_TRACE");
  testing::internal::CaptureStderr();
  emit();
  std::string text = testing::internal::GetCapturedStderr();
  unsetenv("KESTRA_TRACE");
  return text;
}

void EmitBoth() {
  platform::OutputDebugString("narrow line\n");
  platform::OutputDebugString(L"wide \u4E00\u3000 line\n");
}

TEST(Trace, ReachesStandardErrorOnlyWhenTheVariableIsSet) {
  const struct {
    const char* env;
    std::string expected;
  } cases[] = {
      {nullptr, ""},
      {"1", "narrow line\nwide \xE4\xB8\x80\xE3\x80\x80 line\n"},
      {"", "narrow line\nwide \xE4\xB8\x80\xE3\x80\x80 line\n"},  // set, though empty
  };
  // The unset case runs first, so remembering its outcome would fail the later ones.
  for (const auto& c : cases) {
    EXPECT_EQ(Captured(c.env, &EmitBoth), c.expected) << (c.env ? c.env : "(unset)");
  }
}

}  // namespace

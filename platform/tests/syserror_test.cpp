/*
 * Pins the exact wide text that platform::FormatSystemMessage returns for Windows and socket error
 * codes. Codes with a text give one line ending in a newline; codes without one give an empty
 * string, not a generic phrase.
 */
#include "platform/syserror.h"

#include <gtest/gtest.h>

namespace {

TEST(SysError, TextsOfWin32AndSocketCodes) {
  struct Case {
    std::uint32_t code;
    const wchar_t* text;
  };
  const Case cases[] = {
      {0, L"Success\n"},
      {2, L"No such file or directory\n"},
      {6, L"Bad file descriptor\n"},
      {87, L"Invalid argument\n"},
      {10035, L"Resource temporarily unavailable\n"},
      {10054, L"Connection reset by peer\n"},
      {10060, L"Connection timed out\n"},
      {10061, L"Connection refused\n"},
      {11001, L"Name or service not known\n"},
  };
  // Every row shares this one check, so the code is streamed to name the row that failed.
  for (const Case& c : cases) EXPECT_EQ(platform::FormatSystemMessage(c.code), c.text) << c.code;
}

TEST(SysError, CodesWithoutTextGiveEmpty) {
  for (std::uint32_t code : {7u, 9999u, 10067u, 20501u, 0x80004005u})
    EXPECT_EQ(platform::FormatSystemMessage(code), L"") << code;
}

}  // namespace

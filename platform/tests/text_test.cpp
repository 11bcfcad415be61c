#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, RoundTripsThroughEveryEncoding) {
  const std::wstring samples[] = {L"", L"abc", L"\u00e9t\u00e9", L"\u65e5\u672c\u8a9e\u30ab\u30e1\u30e9",
                                  L"\U0001F3A5 cam"};
  for (const auto& s : samples) {
    EXPECT_EQ(platform::Utf8ToWide(platform::WideToUtf8(s)), s);
    EXPECT_EQ(platform::Utf16ToWide(platform::WideToUtf16(s)), s);
    EXPECT_EQ(platform::Utf16ToUtf8(platform::Utf8ToUtf16(platform::WideToUtf8(s))), platform::WideToUtf8(s));
  }
  EXPECT_EQ(platform::WideToUtf16(L"\U0001F3A5").size(), 2u);
  EXPECT_EQ(platform::Utf16Length(L"a\U0001F3A5"), 3u);
}

TEST(Text, MalformedInputBecomesReplacement) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"\xC3", L"\uFFFD"},                 // truncated sequence
      {"a\x80z", L"a\uFFFDz"},             // stray continuation byte
      {"\xC0\xAF", L"\uFFFD\uFFFD"},       // overlong '/'
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(platform::Utf8ToWide(c.utf8), c.wide) << c.utf8;
  EXPECT_EQ(platform::Utf16ToWide(std::u16string(1, u'\xD800')), L"\uFFFD");
}

TEST(Text, Cp932) {
  // "カメラ" in CP932.
  const std::string camera = "\x83\x4A\x83\x81\x83\x89";
  EXPECT_EQ(platform::Cp932ToWide(camera), L"\u30ab\u30e1\u30e9");
  EXPECT_EQ(platform::WideToCp932(L"\u30ab\u30e1\u30e9"), camera);
  EXPECT_EQ(platform::WideToCp932(L"a\u00e9b"), "a?b");  // no CP932 form
  EXPECT_EQ(platform::Cp932ToWide("ab\x83"), L"ab\uFFFD");  // truncated lead byte
}

}  // namespace

namespace {

TEST(Text, Utf8Validity) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true}, {"abc", true}, {"\xC3\xA9", true}, {"\xEF\xBF\xBD", true},  // U+FFFD itself is valid
      {"\xF0\x9F\x8E\xA5", true}, {"\xC3", false}, {"a\x80", false}, {"\xC0\xAF", false},
      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace

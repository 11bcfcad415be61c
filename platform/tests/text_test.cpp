/*
 * Checks the conversions between wide text, UTF-8, UTF-16 and CP932, the UTF-8 validity test and
 * the UTF-16 ordering. Conversions are tested both ways on sound text, and on malformed text,
 * where a replacement character must appear instead of a failure. The ordering is tested against a
 * slow reference that really converts both texts, first on chosen pairs and then on generated
 * ones.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

TEST(Text, RoundTripsThroughEveryEncoding) {
  const std::wstring samples[] = {L"", L"abc", L"\u00e9t\u00e9", L"\u65e5\u672c\u8a9e\u30ab\u30e1\u30e9",
                                  L"\U0001F3A5 cam"};
  for (const auto& s : samples) {
    EXPECT_EQ(platform::Utf8ToWide(platform::WideToUtf8(s)), s);
    EXPECT_EQ(platform::Utf16ToWide(platform::WideToUtf16(s)), s);
    EXPECT_EQ(platform::Utf16ToUtf8(platform::Utf8ToUtf16(platform::WideToUtf8(s))), platform::WideToUtf8(s));
  }
  // One character above U+FFFF takes two UTF-16 units, here D83C DFA5, so the length below is 1 +
  // 2 = 3.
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
  // The number of replacements matters too: the encoded surrogate ED A0 80 gives three, one for
  // each byte, not one for the whole sequence.
  for (const auto& c : cases) EXPECT_EQ(platform::Utf8ToWide(c.utf8), c.wide) << c.utf8;
  // The unit is built by count and value because a literal cannot spell a lone surrogate as a
  // universal character name.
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
  // The last row, F4 90 80 80, would decode to 0x110000, one past the highest code point, so a
  // well-formed bit pattern alone is not enough.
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

namespace {

// Comparisons promise only the sign of their result, so results are reduced to -1, 0 or 1 before
// they are compared.
int Sign(int v) { return (v > 0) - (v < 0); }

// The order of the converted UTF-16 forms, which CompareUtf16 must give without converting.
int Utf16UnitOrder(const std::wstring& a, const std::wstring& b) {
  // For U+1F3A5 against U+FF21 the first units are D83C and FF21, so the result is -1 although the
  // code points order the other way.
  const auto ua = platform::WideToUtf16(a), ub = platform::WideToUtf16(b);
  return Sign(ua.compare(ub));
}

}  // namespace

TEST(Text, CompareUtf16FollowsUnitOrder) {
  struct Case {
    std::wstring a, b;
    int order;
  } cases[] = {
      {L"", L"", 0},
      {L"a", L"", 1},
      {L"A", L"a", -1},                        // upper case first
      {L"abc", L"abd", -1},
      {L"\U0001F3A5", L"\uFF21", -1},          // above U+FFFF sorts before U+E000..U+FFFF
      {L"\uE000", L"\U00010000", 1},
      {L"\uD7FF", L"\U00010000", -1},          // below the surrogates stays below
      {L"x\U0010FFFF", L"x\uFFFF", -1},
      {L"\U00010000a", L"\U00010000", 1},
      {std::wstring(1, static_cast<wchar_t>(0xD800)), L"\uFFFD", 0},  // invalid converts to U+FFFD
      {std::wstring(1, static_cast<wchar_t>(0x110000)), L"\uFFFD", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(platform::CompareUtf16(c.a, c.b)), c.order) << platform::WideToUtf8(c.a);
    // Swapping the arguments must flip the sign; an ordered set relies on that.
    EXPECT_EQ(Sign(platform::CompareUtf16(c.b, c.a)), -c.order);
    // Holds the table itself to the reference, so a wrong expected value shows up here.
    EXPECT_EQ(Utf16UnitOrder(c.a, c.b), c.order);
  }
  // Random texts drawn from the ranges where the orders part.
  const char32_t pool[] = {0x41, 0x61, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F3A5, 0x10FFFF};
  unsigned seed = 12345;
  // The fixed seed makes each run draw the same texts. The shift drops the low bits, which repeat
  // quickly in a generator of this kind and would spoil the small remainders taken below.
  const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 2000; ++round) {
    std::wstring a, b;
    // Lengths run from 0 to 3, so empty texts and prefixes occur; the 9 must match the number of
    // pool entries.
    for (unsigned k = next() % 4; k > 0; --k) a += static_cast<wchar_t>(pool[next() % 9]);
    for (unsigned k = next() % 4; k > 0; --k) b += static_cast<wchar_t>(pool[next() % 9]);
    ASSERT_EQ(Sign(platform::CompareUtf16(a, b)), Utf16UnitOrder(a, b))
        << platform::WideToUtf8(a) << " / " << platform::WideToUtf8(b);
  }
  std::set<std::wstring, platform::Utf16Less> sorted{L"\uFF21", L"\U0001F3A5", L"b", L"B"};
  EXPECT_EQ(std::vector<std::wstring>(sorted.begin(), sorted.end()),
            (std::vector<std::wstring>{L"B", L"b", L"\U0001F3A5", L"\uFF21"}));
}

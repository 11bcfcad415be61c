// The checked formatter of UI texts: only the conversions the call supplies, in order.
#include "base/UiTextFormat.h"

#include <gtest/gtest.h>

namespace {

using shell::FormatUiText;

TEST(UiTextFormat, AcceptedConversions) {
  struct Case {
    std::wstring_view format;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"%s/%s/%04d%02d%02d", L"/opt/Snapshot/Gate/20260102"},
      {L"%s|%s|%d|%d|%d", L"/opt/Snapshot|Gate|2026|1|2"},
      {L"%s %s %4d %2d %1d 100%%", L"/opt/Snapshot Gate 2026  1 2 100%"},
      {L"%s%s%d%d%d", L"/opt/SnapshotGate202612"},
  };
  for (const Case& c : cases) {
    const auto text = FormatUiText(c.format, {L"/opt/Snapshot", std::wstring(L"Gate"), 2026, 1, 2});
    ASSERT_TRUE(text.has_value()) << std::wstring(c.format).size();
    EXPECT_EQ(*text, c.expected);
  }
  EXPECT_EQ(FormatUiText(L"%02d%02d%02d_%02d", {9, 5, 0, 7}).value_or(L"?"), L"090500_07");
  EXPECT_EQ(FormatUiText(L"%03d|%d", {-7, -2147483647LL - 1}).value_or(L"?"), L"-07|-2147483648");
  EXPECT_EQ(FormatUiText(L"%s（×%g で再生中）", {L"再生", 0.5}).value_or(L"?"), L"再生（×0.5 で再生中）");
  EXPECT_EQ(FormatUiText(L"%g %g %g", {20.0, 1.0 / 3.0, 1e21}).value_or(L"?"), L"20 0.333333 1e+21");
  EXPECT_EQ(FormatUiText(L"no conversion", {}).value_or(L"?"), L"no conversion");
}

TEST(UiTextFormat, TextsThatDoNotFitAreRefused) {
  const std::wstring_view refused[] = {
      L"%s%s%n",                 // %n would write through an argument
      L"%s%s%d%d",               // one conversion short
      L"%s%s%d%d%d%d",           // one too many: reads past the arguments
      L"%d%s%d%d%d",             // kinds swapped
      L"%s%s%x%d%d",             // a conversion that is not offered
      L"%ls%s%d%d%d",            // a length modifier
      L"%s%s%100d%d%d",          // a width of three digits
      L"%-4s%s%d%d%d",           // a flag that is not offered
      L"%05s%s%d%d%d",           // a zero flag on a text
      L"%s%s%d%d%d%",            // a lone % at the end
      L"(105190 : no text)",     // the text of a missing id
  };
  for (std::wstring_view format : refused)
    EXPECT_FALSE(FormatUiText(format, {L"root", L"name", 2026, 1, 2}).has_value()) << std::wstring(format).size();
  EXPECT_FALSE(FormatUiText(L"%g", {1}).has_value());
  EXPECT_FALSE(FormatUiText(L"%d", {1.5}).has_value());
}

TEST(UiTextFormat, FallbackTakesTheSameArguments) {
  EXPECT_EQ(shell::FormatUiTextOr(L"%s%s%n", L"%s/%s/%04d%02d%02d", {L"r", L"n", 7, 8, 9}), L"r/n/00070809");
  EXPECT_EQ(shell::FormatUiTextOr(L"%s-%s-%d%d%d", L"%s/%s/%04d%02d%02d", {L"r", L"n", 7, 8, 9}), L"r-n-789");
  EXPECT_EQ(shell::FormatUiTextOr(L"%n", L"%n", {1}), L"");
}

}  // namespace

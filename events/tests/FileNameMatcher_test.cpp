// File-name matching: ATL patterns against names, and the fields they give.
#include "events/EventBinaryThread.h"

#include <gtest/gtest.h>

namespace {

using events::CEventBinaryThread;
using events::CFileNameFields;

TEST(MatchFileName, PatternsAndFields) {
  const wchar_t* const six = LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}\.jpg$)";
  const wchar_t* const seven = LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}_{\d+}\.jpg$)";
  const struct {
    const wchar_t* pattern;
    const wchar_t* name;
    bool matched;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0, sequence = -1;
    const wchar_t* tag = L"";
  } cases[] = {
      {seven, L"120315093001_7.jpg", true, 2012, 3, 15, 9, 30, 1, 700, -1, L""},
      {seven, L"120315093001_12.jpg", true, 2012, 3, 15, 9, 30, 1, 120, -1, L""},
      {seven, L"120315093001_1234.jpg", true, 2012, 3, 15, 9, 30, 1, 1234, -1, L""},
      {seven, L"120315093001_70000.jpg", true, 2012, 3, 15, 9, 30, 1, 70000 & 0xFFFF, -1, L""},
      {six, L"120315093001.jpg", true, 2012, 3, 15, 9, 30, 1, 0, -1, L""},
      {six, L"121315093001.jpg", false},  // month 13
      {six, L"120230093001.jpg", false},  // 30 February
      {six, L"120315243001.jpg", false},  // hour 24
      {six, L"120315093001.JPG", false},  // case-sensitive
      {six, L"x120315093001.jpg", false},  // anchored at the start
      {six, L"120315093001.jpg.part", false},  // anchored at the end
      // Unanchored: the match may begin anywhere; parentheses do not count as groups.
      {LR"({\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d})", L"cam_120315093001.jpg.part", true, 2012, 3, 15, 9, 30, 1, 0, -1, L""},
      {LR"(^(cam|dev)_{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}_{\z}_{\z}_{\c*}\.jpg$)", L"dev_991231235959_5_42_Bx.jpg",
       true, 2099, 12, 31, 23, 59, 59, 500, 42, L"Bx"},
      // An optional group that took no part reads as empty text: milliseconds 0.
      {LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}(_{\d+})?\.jpg$)", L"120315093001.jpg", true, 2012, 3, 15, 9, 30, 1, 0, -1, L""},
      {LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}\.jpg$)", L"1203150930.jpg", false},  // five groups
      {LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d)", L"120315093001", false},     // does not compile
      {L"", L"120315093001.jpg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::wcslen(c.name)));
    CFileNameFields f;
    ASSERT_EQ(CEventBinaryThread::MatchFileName(c.name, c.pattern, f), c.matched);
    if (!c.matched) continue;
    EXPECT_EQ(f.time, platform::COleDateTime::FromFields(c.year, c.month, c.day, c.hour, c.minute, c.second));
    EXPECT_EQ(f.milliseconds, c.milliseconds);
    EXPECT_EQ(f.sequence, c.sequence);
    EXPECT_EQ(f.tag, c.tag);
  }
}

}  // namespace

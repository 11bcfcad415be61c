/*
 * Checks the two scanners that cut a resolution and a joined format and transport into their
 * parts. Both report a text of the wrong shape by returning false, and numbers of the right shape
 * that do not fit by throwing.
 */
#include "KestraLib/MediaConfigText.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace KestraLib::media_text;

TEST(MediaConfigText, SplitResolutionTakesDigitsOneSeparatorDigits) {
  // The separator is exactly one character that is not a digit, whichever it is: x, a star, a
  // space or a CJK character. Leading zeros are read as decimal, so 0640 is 640.
  const struct {
    std::wstring text;
    bool ok;
    int width, height;
  } cases[] = {
      {L"640x480", true, 640, 480},     {L"640*480", true, 640, 480}, {L"1\u4E002", true, 1, 2},
      {L"0640 0480", true, 640, 480},   {L"640x", false, 0, 0},       {L"x480", false, 0, 0},
      {L"640xx480", false, 0, 0},       {L"640x480p", false, 0, 0},   {L"640480", false, 0, 0},
      {L"", false, 0, 0},               {L"\uFF16x480", false, 0, 0},  // full-width digits are no digits
      {std::wstring(30000, L'9'), false, 0, 0},  // long values are scanned, not backtracked
  };
  for (const auto& c : cases) {
    int width = -1, height = -1;
    EXPECT_EQ(SplitResolution(c.text, width, height), c.ok) << c.text.size();
    if (c.ok) {
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
    }
  }
  int width = 0, height = 0;
  // This text has the right shape, so it passes the scan and fails only when 15000 digits are
  // converted to int. The 30000 nines above have no separator and simply return false.
  EXPECT_THROW(SplitResolution(std::wstring(15000, L'9') + L"x1", width, height), boost::bad_lexical_cast);
}

TEST(MediaConfigText, SplitFormatTransportTakesTheLastSeparatorThatFits) {
  // If a character other than a letter or digit is present, it must be the separator and the only
  // one of its kind; H2-6-4 has two and fails although it also has digits. In A1B2C the 2 is
  // consumed and leaves A1B and C.
  const struct {
    std::wstring text;
    bool ok;
    std::wstring format, transport;
  } cases[] = {
      {L"H264-Rtp", true, L"H264", L"Rtp"},
      {L"H264_Rtp", true, L"H264", L"Rtp"},
      // Letters and digits only: a digit serves, the last one that leaves both sides filled.
      {L"H264Rtp", true, L"H26", L"Rtp"},
      {L"A1B2C", true, L"A1B", L"C"},
      {L"Mpeg4", false, L"", L""},  // its only digit is last
      {L"ab", false, L"", L""},
      {L"-Rtp", false, L"", L""},
      {L"H264-", false, L"", L""},
      {L"H264--Rtp", false, L"", L""},
      {L"H2-6-4", false, L"", L""},
      {L"H264\u4E00Rtp", true, L"H264", L"Rtp"},
      {std::wstring(30000, L'a'), false, L"", L""},
  };
  for (const auto& c : cases) {
    std::wstring format, transport;
    EXPECT_EQ(SplitFormatTransport(c.text, format, transport), c.ok) << c.text.substr(0, 20);
    if (c.ok) {
      EXPECT_EQ(format, c.format);
      EXPECT_EQ(transport, c.transport);
    }
  }
}

}  // namespace

// The template arithmetic: precedence, left association, a leading minus, skipped characters,
// and malformed texts that evaluate to 0 without reading past the stacks.
#include "net/FormulaParser.h"

#include <gtest/gtest.h>

namespace {

TEST(FormulaParser, Values) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"2+3*4", 14},   {"(2+3)*4", 20},       {"10-4-3", 3},      {"8/4/2", 1},
                        {"-5+3", -2},    {" 15 * 1000 ", 15000}, {"abc1", 1},        {"1/3", 1.0 / 3.0},
                        {"2(3)", 3},     {"1000/7", 1000.0 / 7}, {"75/2", 37.5},     {"1.5.5*2", 3},
                        {"", 0},         {"  ", 0},              {"3+", 0},          {"5*-2", 0},
                        {"(1+2", 0},     {"1+2)", 3},            {")", 0},           {"((((", 0},
                        {"+", 0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(FormulaParser(c.text).Evaluate(), c.value) << c.text;
  }
  EXPECT_TRUE(FormulaParser("1/0").Evaluate() > 1e300);
}

}  // namespace

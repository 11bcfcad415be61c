// The expression evaluator: values, groupings, errors with their codes, messages and
// positions, the carried variables and answers, the functions against bc, and the bounds on
// nesting and on the factorial.
#include "net/VCalcParser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Feeds expression texts to CVCalcParser and checks the number, warning or exception that comes
// back. One table of texts drives the value and error checks, and a second set of expressions is
// compared with the output of the external bc program. Variables, answers and the warning live in
// the parser object, so a test builds a fresh parser where cases must not affect each other and
// keeps one where the carry-over itself is under test. The last tests push nesting depth, chain
// length and factorials to their bounds, where the evaluator must refuse or answer quickly.
constexpr double kPi = 3.141592653589793;

// One table row. The code field decides which half counts: with 0 only value is compared,
// otherwise code, message and position must all match and value is ignored.
struct Case {
  std::vector<std::string> before;  // evaluated first on the same object
  std::string text;
  double value;       // when code is 0
  int code;           // 0: a value is expected
  std::string message;
  // Offset from 0. In this table codes 1001 and 1002 point at the offending character, as 2 for
  // "1+$". The other errors point just past the last token read, as 6 for "abs(2,3)", right after
  // the comma.
  int position;
};

// Joins the setup texts and the tested one for the failure trace, so the row with "5" and "7"
// before "Ans(0)" shows as "5 | 7 | Ans(0)".
std::string Describe(const Case& c) {
  std::string s;
  for (const auto& b : c.before) s += b + " | ";
  return s + c.text;
}

TEST(VCalcParser, TableOfValuesAndErrors) {
  // The rows pin the evaluator's own grammar, which differs from common usage. Division groups to
  // the right: "8/2/2" is 8/(2/2) = 8 and "8/2*2" is 8/(2*2) = 2, while "10-4-3" groups to the
  // left and gives 3. Unary minus binds tighter than the power, so "-2^2" is 4. Text after a
  // complete expression is ignored, which is why "2 3" gives 2, "1e5" gives 1 and "x=5;x*2" gives
  // 5.
  const std::vector<Case> cases = {
      // values and groupings
      {{}, "1+2*3", 7, 0, "", 0},
      {{}, "2^3^2", 512, 0, "", 0},
      {{}, "7%4%3", 0, 0, "", 0},
      {{}, "-7%4", -3, 0, "", 0},
      {{}, "-2^2", 4, 0, "", 0},
      {{}, "2^-1", 0.5, 0, "", 0},
      {{}, "8/2/2", 8, 0, "", 0},
      {{}, "8/2*2", 2, 0, "", 0},
      {{}, "10-4-3", 3, 0, "", 0},
      {{}, "3!!", 720, 0, "", 0},
      {{}, "0!", 1, 0, "", 0},
      {{}, "90?", kPi / 2, 0, "", 0},
      {{}, "sin(90?)", 1, 0, "", 0},
      {{}, "deg(pi)", 180, 0, "", 0},
      {{}, "rad(180)", kPi, 0, "", 0},
      {{}, "0^0", 1, 0, "", 0},
      {{}, "Atan(2)", 1.1071487177940904, 0, "", 0},
      {{}, "nCp(5,2)", 10, 0, "", 0},
      {{}, "nAp(5,2)", 20, 0, "", 0},
      {{}, "sqrtn(8,3)", 2, 0, "", 0},
      {{}, "logn(8,2)", 3, 0, "", 0},
      {{}, " ( 1 + 2 ) * 3 ", 9, 0, "", 0},
      {{}, "2 3", 2, 0, "", 0},
      {{}, "2(3)", 2, 0, "", 0},
      {{}, "1e5", 1, 0, "", 0},
      {{}, "x=5;x*2", 5, 0, "", 0},
      {{}, ".5+1.", 1.5, 0, "", 0},
      {{}, "x=y=3", 3, 0, "", 0},
      {{"5", "7"}, "Ans(1)+Ans(2)*10", 57, 0, "", 0},
      {{"x=2"}, "x*3", 6, 0, "", 0},
      // syntax
      {{}, "", 0, 1004, "Mathematic expression expected", 0},
      {{}, "2+", 0, 1004, "Mathematic expression expected", 2},
      {{}, "(2", 0, 1003, "')' expected", 2},
      {{}, "abs(2", 0, 1003, "')' expected", 5},
      {{}, "abs(2,3)", 0, 4002, "Too many parameters. ')' expected", 6},
      {{}, "logn(8)", 0, 4001, "Too few parameters. ',' expected", 7},
      {{}, "1..2", 0, 1002, "Period character unexpected ('.')", 2},
      {{}, "1+$", 0, 1001, "Unexpected character '$'", 2},
      {{}, "$", 0, 1001, "Unexpected character '$'", 0},
      // functions and names
      {{}, "sin 2", 0, 3003, "Illegal use of function name ('sin')", 5},
      {{}, "foo(1)", 0, 3001, "Unknown function called ('foo')", 4},
      {{}, "ABS(1)", 0, 3001, "Unknown function called ('ABS')", 4},
      {{"x=2"}, "x(1)", 0, 3002, "Implicit multiplication not supported ('x')", 2},
      {{}, "pi=3", 0, 5001, "Cannot assign a constant ('pi')", 3},
      {{}, "e=3", 0, 5001, "Cannot assign a constant ('e')", 2},
      {{}, "3=2", 0, 5002, "Cannot assign a literal", 2},
      {{}, "y", 0, 5003, "Undefined variable 'y'", 1},
      {{}, "sum(1,2,3,4)", 0, 9001, "Warning: Function not supported yet ('sum')", 12},
      {{}, "product(1,2,3,4)", 0, 9001, "Warning: Function not supported yet ('product')", 16},
      // mathematics
      {{}, "0^-1", 0, 2007, "Parameter must be positive", 4},
      {{}, "5%0", 0, 2001, "Division by 0", 3},
      {{}, "1/0", 0, 2001, "Division by 0", 3},
      {{}, "Acos(2)", 0, 2006, "Parameter out of range", 7},
      {{}, "Asin(-1.5)", 0, 2006, "Parameter out of range", 10},
      {{}, "nCp(5,7)", 0, 2004, "'p' must be smaller than 'n'", 8},
      {{}, "nCp(-1,2)", 0, 2002, "'n' must be positive", 9},
      {{}, "nAp(5,-2)", 0, 2003, "'p' must be positive", 9},
      {{}, "nAp(5.5,2)", 0, 2008, "Parameter must be an integer", 10},
      {{}, "(-3)!", 0, 2005, "A factorial is defined for positive integers", 5},
      {{}, "2.5!", 0, 2008, "Parameter must be an integer", 4},
      {{}, "sqrt(-1)", 0, 2007, "Parameter must be positive", 8},
      {{}, "ln(-1)", 0, 2007, "Parameter must be positive", 6},
      {{}, "logn(8,0)", 0, 2001, "Division by 0", 9},
      {{}, "sqrtn(8,0)", 0, 2007, "Parameter must be positive", 10},
      {{}, "sqrtn(8,1.5)", 0, 2008, "Parameter must be an integer", 12},
      {{}, "cos(10^400)", 0, 2006, "Parameter out of range", 11},
      // answers
      {{"5", "7"}, "Ans(0)", 0, 6002, "Parameter must be positive", 6},
      {{"5", "7"}, "Ans(1.5)", 0, 6003, "Parameter must be an integer", 8},
      {{"5", "7"}, "Ans(3)", 0, 6001, "The answer requested was not found", 6},
      {{}, "Ans(1)", 0, 6001, "The answer requested was not found", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c));
    // A new parser for each row keeps variables and answers of earlier rows out: "y" must stay
    // undefined although another row assigns it.
    CVCalcParser parser;
    // Runs outside the try below, so a setup text that throws fails the test instead of passing
    // for the expected error. Ans counts back from the newest: after "5" and "7", Ans(1) is 7 and
    // Ans(2) is 5, hence 7 + 5*10 = 57.
    for (const auto& b : c.before) parser.Evaluate(b);
    if (c.code == 0) {
      EXPECT_NEAR(parser.Evaluate(c.text), c.value, 1e-12);
      continue;
    }
    try {
      parser.Evaluate(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const CVCalcParserException& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.Position(), c.position);
    }
  }
}

// Checks that the text raises Leaf and that the caught object also belongs to Branch. The Leaf
// handler must stand before the one for the common base, since handlers are tried in order and the
// base would catch everything first.
template <typename Leaf, typename Branch>
void ExpectClass(const std::string& text) {
  CVCalcParser parser;
  try {
    parser.Evaluate(text);
    ADD_FAILURE() << text << ": no exception";
  } catch (const Leaf& e) {
    // The pointer form of dynamic_cast gives null when the object is not a Branch, so a wrong
    // parent shows up as a failed check and not as another exception.
    EXPECT_NE(dynamic_cast<const Branch*>(&e), nullptr) << text;
  } catch (const CVCalcParserException& e) {
    ADD_FAILURE() << text << ": other class, code " << e.Code();
  }
}

TEST(VCalcParser, ErrorsAreTheirClassesAndBranches) {
  ExpectClass<CUnexpectedCharacterException, CSyntaxException>("#");
  ExpectClass<CPeriodUnexpectedException, CSyntaxException>("1.2.3");
  ExpectClass<CClosingParenthesisExpectedException, CSyntaxException>("(1");
  ExpectClass<CMathematicExpressionExpectedException, CSyntaxException>("*");
  ExpectClass<CDivisionByZeroException, CMathematicException>("1/0");
  ExpectClass<CParameterOutOfRangeException, CMathematicException>("Acos(3)");
  ExpectClass<CUnknownFunctionCalledException, CFunctionException>("f(1)");
  ExpectClass<CTooFewParametersException, CParameterException>("nCp(1)");
  ExpectClass<CConstantAssignationException, CVariableException>("pi=1");
  ExpectClass<CUndefinedVariableException, CVariableException>("zz");
  ExpectClass<CAnswerRequestedNotFoundException, CDomainException>("Ans(1)");
  ExpectClass<CFunctionNotSupportedException, CParserException>("sum(1,1,1,1)");
}

TEST(VCalcParser, WarningOnlyForZeroToTheZero) {
  CVCalcParser parser;
  EXPECT_EQ(parser.Evaluate("0^0"), 1);
  EXPECT_TRUE(parser.HasWarning());
  EXPECT_EQ(parser.GetWarning(), "Warning: 0^0 replaced by 1");
  // The same parser is used again on purpose: an evaluation without 0^0 must clear the warning
  // left by the one before.
  EXPECT_EQ(parser.Evaluate("2^0"), 1);
  EXPECT_FALSE(parser.HasWarning());
  EXPECT_EQ(parser.GetWarning(), "");
  EXPECT_EQ(parser.GetVersion(), "3.0");
}

TEST(VCalcParser, FailuresAddNoAnswerButKeepAssignments) {
  CVCalcParser parser;
  parser.Evaluate("4");
  // The parenthesis is evaluated before the division fails, so z already holds 9 when the
  // exception leaves Evaluate.
  EXPECT_THROW(parser.Evaluate("(z=9)/0"), CDivisionByZeroException);
  EXPECT_EQ(parser.Evaluate("z"), 9);         // the assignment before the failure stays
  EXPECT_EQ(parser.Evaluate("Ans(2)"), 4);    // newest is z, then 4: the failure left no entry
  EXPECT_EQ(parser.Evaluate("e"), 2.718281828459045);
}

// Each function against bc -l at a few arguments, within 1e-12 (relative for large values).
TEST(VCalcParser, FunctionsAgreeWithBc) {
  struct Fn {
    const char* ours;  // %s is the argument
    const char* bc;    // %s is the argument
  };
  // The pairs restate each function with what bc -l offers: s, c, a, l, e and sqrt. Asin goes
  // through the arctangent of x/sqrt(1-x^2), and Acos subtracts that from 2*a(1), which is pi/2.
  // The arguments are divided by 4 there to stay within -1..1, as 2.5 becomes 0.625. Each bc text
  // must print exactly one number; an assignment such as "x=%s/4" prints nothing.
  const std::vector<Fn> functions = {
      {"sin(%s)", "s(%s)"},
      {"cos(%s)", "c(%s)"},
      {"tan(%s)", "s(%s)/c(%s)"},
      {"Atan(%s)", "a(%s)"},
      {"Asin(%s/4)", "x=%s/4; a(x/sqrt(1-x^2))"},
      {"Acos(%s/4)", "x=%s/4; 2*a(1)-a(x/sqrt(1-x^2))"},
      {"exp(%s)", "e(%s)"},
      {"ln(%s+3)", "l(%s+3)"},
      {"log(%s+3)", "l(%s+3)/l(10)"},
      {"logn(%s+3,7)", "l(%s+3)/l(7)"},
      {"sqrt(%s+3)", "sqrt(%s+3)"},
      {"sqrtn(%s+3,5)", "e(l(%s+3)/5)"},
      {"sinh(%s)", "(e(%s)-e(-(%s)))/2"},
      {"cosh(%s)", "(e(%s)+e(-(%s)))/2"},
      {"tanh(%s)", "(e(%s)-e(-(%s)))/(e(%s)+e(-(%s)))"},
      {"abs(-%s)", "%s"},
      {"deg(%s)", "%s*45/a(1)"},
  };
  const std::vector<std::string> args = {"0.3", "1.25", "2.5", "0.001"};
  // Forty decimals keep bc's own rounding far below the 1e-12 tolerance.
  std::string program = "scale=40\n";
  std::vector<std::string> ours;
  for (const Fn& f : functions) {
    for (const std::string& a : args) {
      auto fill = [&a](std::string t) {
        // Replaces each "%s", as tanh's bc text has four. The search restarts from the front and
        // ends because no argument contains "%s" itself.
        for (std::size_t p; (p = t.find("%s")) != std::string::npos;) t.replace(p, 2, a);
        return t;
      };
      // Both lists grow in the same order, so the i-th line bc prints belongs to ours[i]; 17
      // functions with 4 arguments make 68 pairs.
      ours.push_back(fill(f.ours));
      program += fill(f.bc) + "\n";
    }
  }
  const std::string path = std::string(std::getenv("HOME")) + "/bc-input";
  {
    // The enclosing block closes the file, and so flushes it, before bc reads it.
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(path.c_str(), "w"), std::fclose);
    ASSERT_TRUE(in);
    std::fputs(program.c_str(), in.get());
  }
  std::unique_ptr<FILE, int (*)(FILE*)> bc(popen(("bc -l < " + path).c_str(), "r"), pclose);
  ASSERT_TRUE(bc) << "bc -l did not start";
  std::vector<double> expected;
  std::string line;
  for (int ch; (ch = std::fgetc(bc.get())) != EOF;) {
    if (ch == '\\') {  // bc continues long numbers on the next line
      std::fgetc(bc.get());
      continue;
    }
    if (ch != '\n') {
      line += static_cast<char>(ch);
      continue;
    }
    // bc prints values below 1 without a leading zero, as ".5", which strtod accepts.
    expected.push_back(std::strtod(line.c_str(), nullptr));
    line.clear();
  }
  // Stops before the loop indexes expected; a bc that is absent or rejects a line leaves fewer
  // numbers than expressions.
  ASSERT_EQ(expected.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    CVCalcParser parser;
    const double value = parser.Evaluate(ours[i]);
    // Absolute up to 1 and relative above: deg(2.5) is about 143.2, so it may differ by about
    // 1.4e-10.
    EXPECT_NEAR(value, expected[i], 1e-12 * std::max(1.0, std::fabs(expected[i]))) << ours[i];
  }
}

// Nesting is bounded: 256 levels evaluate, deeper ones raise 1004 where the bound is reached.
// Chains of "*", "/" and "^" group to the right without nesting, so any length evaluates.
TEST(VCalcParser, NestingIsBounded) {
  // Puts n copies of open before a single "1" and n copies of close after it: nested("5%", 2, "")
  // is "5%5%1".
  const auto nested = [](const std::string& open, int n, const std::string& close) {
    std::string t;
    for (int i = 0; i < n; ++i) t += open;
    t += "1";
    for (int i = 0; i < n; ++i) t += close;
    return t;
  };
  struct Deep {
    std::string text;
    bool fails;
  };
  const std::vector<Deep> cases = {
      {nested("(", 256, ")"), false},   {nested("(", 257, ")"), true}, {nested("(", 300, ")"), true},
      {nested("-", 256, ""), false},    {nested("-", 100000, ""), true},
      {nested("5%", 256, ""), false},   {nested("5%", 100000, ""), true},
      {nested("abs(", 256, ")"), false}, {nested("abs(", 100000, ")"), true},
      {nested("a=", 256, ""), false},
      {nested("a=", 100000, ""), true},
  };
  for (const Deep& c : cases) {
    // Only the start and the size are shown, since the longest text, 100000 times "abs(" with its
    // closings, has 500001 bytes.
    SCOPED_TRACE(c.text.substr(0, 12) + "... (" + std::to_string(c.text.size()) + " bytes)");
    CVCalcParser parser;
    if (!c.fails) {  // other errors may come ("5%5%...%1" divides by 0), but not the bound's
      try {
        parser.Evaluate(c.text);
      } catch (const CMathematicExpressionExpectedException&) {
        ADD_FAILURE() << "nesting refused";
      } catch (const CVCalcParserException&) {
      }
      continue;
    }
    try {
      parser.Evaluate(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const CMathematicExpressionExpectedException& e) {
      EXPECT_EQ(e.Code(), 1004);
      // The position must lie inside the text, which shows that parsing stopped at the bound and
      // did not run to the end.
      EXPECT_GT(e.Position(), 0);
      EXPECT_LT(e.Position(), static_cast<int>(c.text.size()));
    }
  }
  CVCalcParser chains;
  EXPECT_EQ(chains.Evaluate(nested("1*", 100000, "")), 1);
  EXPECT_EQ(chains.Evaluate(nested("1/", 100000, "")), 1);
  EXPECT_EQ(chains.Evaluate(nested("1^", 100000, "")), 1);
  EXPECT_EQ(chains.Evaluate("2/" + nested("1*", 1000, "") + "*2*0.5"), 2);
  // Tells the grouping apart: 8/(1*...*0) divides by 0, whereas grouping to the left would give 0.
  EXPECT_THROW(chains.Evaluate("8/" + nested("1*", 1000, "") + "*0"), CDivisionByZeroException);
  CVCalcParser parser;
  try {
    // The table above already requires 300 levels to throw, so only the position is compared here.
    parser.Evaluate(nested("(", 300, ")"));
  } catch (const CVCalcParserException& e) {
    EXPECT_EQ(e.Position(), 257);  // just after the parenthesis that opens level 257
  }
}

// A huge factorial returns infinity at once instead of looping once per unit.
TEST(VCalcParser, HugeFactorialIsInfiniteAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  // 171! is the first factorial beyond the range of a double, about 1.24e309 against a maximum of
  // about 1.8e308. 10^400 is already infinite before the factorial is applied.
  for (const char* text : {"1000000000!", "171!", "(10^300)!", "(10^400)!"}) {
    CVCalcParser parser;
    EXPECT_TRUE(std::isinf(parser.Evaluate(text))) << text;
  }
  for (const char* text : {"nAp(1000000000,3)", "nCp(1000000000,999999999)"}) {
    CVCalcParser parser;
    EXPECT_TRUE(std::isnan(parser.Evaluate(text))) << text;  // infinity over infinity
  }
  CVCalcParser parser;
  // 170! is the largest factorial that still fits. The tolerance of 1e293 is about 1.4e-14 of the
  // value, which leaves room for accumulated rounding.
  EXPECT_NEAR(parser.Evaluate("170!"), 7.257415615307994e306, 1e293);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace

// CVCalcParser: evaluates one arithmetic expression (narrow text) to a double, by recursive
// descent while parsing. Numbers without sign or exponent, + - * / % ^, the postfix factorial
// "!" and degrees-to-radians "?", 23 functions, variables (e and pi built in) assigned with
// "=", and the history of answers that "Ans(k)" reads (1 is the newest). Text from ";" on is
// ignored. Variables and answers stay with the object from one Evaluate to the next.
//
// Groupings: "+" and "-" to the left; "*" and "/" to the right (8/2/2 is 8); "^" to the right;
// a sign binds tighter than "^" (-2^2 is 4). Errors are thrown as the classes of
// VCalcParserException.h; nesting deeper than kMaxDepth levels of parentheses, signs, operators,
// arguments and assignments raises CMathematicExpressionExpectedException where it is reached.
// One object is used by one thread.
#pragma once

#include "net/VCalcParserException.h"

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CVCalcParser {
 public:
  static constexpr int kMaxDepth = 256;

  CVCalcParser();
  virtual ~CVCalcParser();

  double Evaluate(const std::string& text);

  // Set only when 0^0 was replaced by 1 in the last evaluation.
  bool HasWarning() const { return m_warning; }
  const std::string& GetWarning() const { return m_warningText; }
  const std::string& GetVersion() const { return m_version; }

 private:
  enum Token : int { kNumber = 0, kName = 1, kEnd = 2 };

  void ReadToken();
  double Expression();
  double Term();
  double Power();
  double Modulo();
  double Postfix();
  double Primary();
  double Function(const std::string& name);
  double Factorial(double n) const;
  double Raise(double base, double exponent);
  bool IsFunction(const std::string& name) const;
  void Enter();

  const double m_pi = 3.141592653589793;
  const double m_e = 2.718281828459045;
  int m_token = kEnd;
  std::string m_text;
  int m_pos = 0;
  bool m_end = false;
  double m_number = 0;
  std::string m_name;
  std::string m_warningText;
  bool m_warning = false;
  int m_depth = 0;
  std::vector<std::string> m_functions;
  std::map<std::string, double> m_variables;
  std::deque<std::pair<std::string, double>> m_history;
  std::string m_version = "3.0";
};

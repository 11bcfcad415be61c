// The arithmetic of the camera-model templates: decimal numbers, + - * / and parentheses,
// converted to postfix form with an operator stack (shunting-yard) and evaluated with a value
// stack. Other characters are skipped; a leading "-" subtracts from zero. A malformed
// expression (nothing to evaluate, an operator without two operands) evaluates to 0.
#pragma once

#include <deque>
#include <string>
#include <vector>

class FormulaParser {
 public:
  explicit FormulaParser(const std::string& expression);

  double Evaluate();

 private:
  struct Token {
    int type;  // 1 number, 0 operator
    std::string number;
    char op;
  };

  void HandleOperator(char c);
  void FlushNumber(std::string& number);
  static int Precedence(char c);
  static double ToNumber(const std::string& text);

  std::deque<char> m_operators;
  std::deque<double> m_values;
  std::string m_expression;
  std::vector<Token> m_postfix;
};

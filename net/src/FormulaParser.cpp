/*
 * Evaluates arithmetic text in two stages. The constructor turns the infix expression into postfix
 * tokens with an operator stack, and Evaluate runs those tokens over a value stack. Since the
 * tokens stay unchanged, Evaluate can be called repeatedly.
 */
#include "net/FormulaParser.h"

#include <locale>
#include <sstream>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsOperator(char c) { return c == '(' || c == ')' || c == '*' || c == '+' || c == '-' || c == '/'; }

}  // namespace

FormulaParser::FormulaParser(const std::string& expression) {
  std::size_t first = 0, last = expression.size();
  while (first < last && IsSpace(expression[first])) ++first;
  while (last > first && IsSpace(expression[last - 1])) --last;
  m_expression = expression.substr(first, last - first);
  // A leading minus becomes a subtraction from zero: "-5+2" is read as "0-5+2" and gives -3.
  if (!m_expression.empty() && m_expression[0] == '-') m_expression.insert(0, "0");

  std::string number;
  for (const char c : m_expression) {
    if (IsOperator(c)) {
      FlushNumber(number);
      HandleOperator(c);
    } else if ((c >= '0' && c <= '9') || c == '.') {
      // Digits gather here until an operator or the end of the text flushes them as one number
      // token.
      number.push_back(c);
    }
  }
  FlushNumber(number);
  while (!m_operators.empty()) {
    m_postfix.push_back({0, {}, m_operators.back()});
    m_operators.pop_back();
  }
}

void FormulaParser::FlushNumber(std::string& number) {
  if (number.empty()) return;
  m_postfix.push_back({1, number, 0});
  number.clear();
}

// "(" ranks below the arithmetic operators, so they never pop it; only ")" or the final emptying
// removes it.
int FormulaParser::Precedence(char c) {
  switch (c) {
    case '(':
      return 1;
    case '+':
    case '-':
      return 2;
    case '*':
    case '/':
      return 3;
    default:
      return 0;
  }
}

void FormulaParser::HandleOperator(char c) {
  if (m_operators.empty() || c == '(') {
    m_operators.push_back(c);
    return;
  }
  if (c == ')') {
    // Everything since the matching "(" moves to the output, then the parenthesis itself is
    // dropped.
    while (!m_operators.empty() && m_operators.back() != '(') {
      m_postfix.push_back({0, {}, m_operators.back()});
      m_operators.pop_back();
    }
    if (!m_operators.empty()) m_operators.pop_back();
    return;
  }
  // Popping on equal rank makes operators group from the left: "8-3-2" becomes 8 3 - 2 - and gives
  // 3, not 7.
  while (!m_operators.empty() && Precedence(m_operators.back()) >= Precedence(c)) {
    m_postfix.push_back({0, {}, m_operators.back()});
    m_operators.pop_back();
  }
  m_operators.push_back(c);
}

double FormulaParser::ToNumber(const std::string& text) {
  std::istringstream in(text);
  // The classic locale fixes "." as the decimal point whatever the program's global locale is.
  in.imbue(std::locale::classic());
  double value = 0.0;
  in >> value;
  return in.fail() && value == 0.0 ? 0.0 : value;
}

double FormulaParser::Evaluate() {
  m_values.clear();
  for (const Token& token : m_postfix) {
    if (token.type == 1) {
      m_values.push_back(ToNumber(token.number));
      continue;
    }
    // An operator needs two operands; without them the expression is malformed.
    if (m_values.size() < 2) return 0.0;
    // The right operand was pushed last, so it comes off first; swapping the two would break "-"
    // and "/".
    const double right = m_values.back();
    m_values.pop_back();
    const double left = m_values.back();
    m_values.pop_back();
    double result = 0.0;
    switch (token.op) {
      case '+':
        result = left + right;
        break;
      case '-':
        result = left - right;
        break;
      case '*':
        result = left * right;
        break;
      case '/':
        result = left / right;
        break;
      default:
        result = 0.0;  // "(" left on the stack by an unmatched parenthesis
    }
    m_values.push_back(result);
  }
  return m_values.empty() ? 0.0 : m_values.back();
}

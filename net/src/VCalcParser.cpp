/*
 * Evaluates a text formula by recursive descent with one token of lookahead. ReadToken fills
 * m_token, and control goes down from Expression through Term, Power, Modulo and Postfix to
 * Primary, which comes back to Expression for parentheses, assignments and arguments. Each level
 * leaves in m_token the first token it did not use. Variables and the history of results outlive
 * an Evaluate call; the position, depth and warning do not.
 */
#include "net/VCalcParser.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsInteger(double v) { return std::floor(v) == v; }

// The run of digits and periods read like atof, whatever the process locale.
double ParseNumber(const std::string& run) {
  // Created once and kept for the life of the process; in the "C" locale the period is the decimal
  // sign.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(run.c_str(), nullptr, c);
}

}  // namespace

CVCalcParser::CVCalcParser()
    : m_functions{"abs", "Acos", "Ans",  "Asin",    "Atan", "cos", "cosh", "deg",
                  "exp", "ln",   "log",  "logn",    "nAp",  "nCp", "product", "rad",
                  "sin", "sinh", "sqrt", "sqrtn",   "sum",  "tan", "tanh"},
      m_variables{{"e", m_e}, {"pi", m_pi}} {}

CVCalcParser::~CVCalcParser() = default;

// Throws only parser exceptions: anything else, such as a failed allocation, becomes
// CUnknownException. A formula that throws adds nothing to the history, but assignments it had
// already made remain.
double CVCalcParser::Evaluate(const std::string& text) {
  m_token = kEnd;
  m_name.clear();
  m_warningText.clear();
  m_number = 0;
  m_end = false;
  m_warning = false;
  m_pos = 0;
  // An exception skips the --m_depth that pairs with Enter, so the count must start afresh here.
  m_depth = 0;
  try {
    m_text = text;
    ReadToken();
    const double value = Expression();
    // The newest result goes to the front, which makes it Ans(1) for the next formula.
    m_history.emplace_front(text, value);
    return value;
  } catch (const CVCalcParserException&) {
    throw;
  } catch (...) {
    throw CUnknownException();
  }
}

void CVCalcParser::ReadToken() {
  const int size = static_cast<int>(m_text.size());
  while (m_pos < size && IsSpace(m_text[m_pos])) ++m_pos;
  // A semicolon ends the formula like the end of the text. m_pos stays on it, so further calls
  // give kEnd again.
  if (m_pos >= size || m_text[m_pos] == ';' || m_text[m_pos] == '\0') {
    m_end = true;
    m_token = kEnd;
    return;
  }
  const char c = m_text[m_pos];
  static const std::string kOperators = "!%()*+,-/=?^";
  if (kOperators.find(c) != std::string::npos) {
    // An operator is its own token code, which is why the parser compares m_token with characters.
    m_token = static_cast<unsigned char>(c);
    ++m_pos;
    return;
  }
  if (IsDigit(c) || c == '.') {
    const int start = m_pos;
    bool period = false;
    while (m_pos < size && (IsDigit(m_text[m_pos]) || m_text[m_pos] == '.')) {
      if (m_text[m_pos] == '.') {
        // A second period is an error, so "1.5.2" throws at the one before the 2.
        if (period) throw CPeriodUnexpectedException(m_pos);
        period = true;
      }
      ++m_pos;
    }
    m_number = ParseNumber(m_text.substr(start, m_pos - start));
    m_token = kNumber;
    return;
  }
  if (IsLetter(c) || c == '_') {
    const int start = m_pos;
    while (m_pos < size && (IsLetter(m_text[m_pos]) || IsDigit(m_text[m_pos]) || m_text[m_pos] == '_')) ++m_pos;
    m_name = m_text.substr(start, m_pos - start);
    m_token = kName;
    return;
  }
  throw CUnexpectedCharacterException(std::string(1, c), m_pos);
}

// One more level of nesting; the bound keeps hostile texts off the end of the stack.
void CVCalcParser::Enter() {
  if (++m_depth > kMaxDepth) throw CMathematicExpressionExpectedException(m_pos);
}

double CVCalcParser::Expression() {
  double value = Term();
  // Combined as it is read, so the grouping is to the left: 10-4-3 is 3.
  while (m_token == '+' || m_token == '-') {
    const int op = m_token;
    ReadToken();
    const double right = Term();
    value = op == '+' ? value + right : value - right;
  }
  // Primary handles "=" after a name; one that is left over here follows something else, as in
  // "2=3".
  if (m_token == '=') throw CLiteralAssignationException(m_pos);
  return value;
}

// "*" and "/" group to the right: the operands are read left to right and combined from the
// right, as the right-recursive rule term := power [("*" | "/") term] would, without a
// level of nesting per operator.
double CVCalcParser::Term() {
  std::vector<double> operands{Power()};
  std::vector<int> operators;
  while (m_token == '*' || m_token == '/') {
    operators.push_back(m_token);
    ReadToken();
    operands.push_back(Power());
  }
  double value = operands.back();
  // For 8/4/2 the value starts at 2, becomes 4/2 = 2 and then 8/2 = 4; grouping to the left would
  // give 1.
  for (std::size_t i = operators.size(); i-- > 0;) {
    if (operators[i] == '*') {
      value = operands[i] * value;
    } else {
      // The divisor is the whole combined right side, not just the next operand.
      if (value == 0) throw CDivisionByZeroException(m_pos);
      value = operands[i] / value;
    }
  }
  return value;
}

// "^" groups to the right in the same way.
double CVCalcParser::Power() {
  std::vector<double> operands{Modulo()};
  while (m_token == '^') {
    ReadToken();
    operands.push_back(Modulo());
  }
  double value = operands.back();
  // Starts at the last operand but one: 2^3^2 goes from 2 to 9 to 512.
  for (std::size_t i = operands.size() - 1; i-- > 0;) value = Raise(operands[i], value);
  return value;
}

double CVCalcParser::Raise(double base, double exponent) {
  if (base == 0 && exponent < 0) throw CMathParameterMustBePositiveException(m_pos);
  // The only case that sets a warning instead of throwing; Evaluate clears it at the next start.
  if (base == 0 && exponent == 0) {
    m_warningText = "Warning: 0^0 replaced by 1";
    m_warning = true;
    return 1;
  }
  return std::pow(base, exponent);
}

// Binds tighter than "^" on its left but takes a whole Power on its right: 2^7%4 is 2^3 = 8, and
// 10%4%3 is 10%(4%3) = 0. Each "%" recurses, hence the Enter.
double CVCalcParser::Modulo() {
  const double left = Postfix();
  if (m_token != '%') return left;
  Enter();
  ReadToken();
  const double right = Power();
  --m_depth;
  if (right == 0) throw CDivisionByZeroException(m_pos);
  // fmod keeps the sign of the left operand, so -7%3 is -1.
  return std::fmod(left, right);
}

double CVCalcParser::Postfix() {
  double value = Primary();
  // Postfix signs stack, so 3!! is 6! = 720. "?" turns degrees into radians: 180? is pi.
  while (m_token == '!' || m_token == '?') {
    if (m_token == '!') {
      value = Factorial(value);
    } else {
      value = value * m_pi / 180;
    }
    ReadToken();
  }
  return value;
}

// n! in extended precision. The product stops growing once it is infinite, so a huge
// argument returns at once with the value the whole loop would give.
double CVCalcParser::Factorial(double n) const {
  if (n < 0) throw CFactorialDefForPositiveIntsException(m_pos);
  // NaN also ends here, as it does not equal its own floor.
  if (!IsInteger(n)) throw CMathParameterMustBeAnIntegerException(m_pos);
  long double product = 1;
  // 0 and 1 skip the loop and give 1.
  for (long double i = 2; i <= n && !std::isinf(product); i += 1) product *= i;
  return static_cast<double>(product);
}

bool CVCalcParser::IsFunction(const std::string& name) const {
  return std::find(m_functions.begin(), m_functions.end(), name) != m_functions.end();
}

double CVCalcParser::Primary() {
  switch (m_token) {
    case kNumber: {
      // Saved before the loop, as each number token overwrites m_number. Numbers that follow
      // directly are read and dropped: "2 3" gives 2.
      const double value = m_number;
      do ReadToken();
      while (m_token == kNumber);
      return value;
    }
    case '(': {
      Enter();
      ReadToken();
      const double value = Expression();
      --m_depth;
      if (m_token != ')') throw CClosingParenthesisExpectedException(m_pos);
      ReadToken();
      return value;
    }
    case '+':
    case '-': {
      const bool negate = m_token == '-';
      Enter();
      ReadToken();
      // The sign applies to a Primary alone and so binds tighter than "^": -2^2 is 4, and 2^-1
      // works as 0.5.
      const double value = Primary();
      --m_depth;
      return negate ? -value : value;
    }
    case kName: {
      // Copied because the next ReadToken may overwrite m_name.
      const std::string name = m_name;
      ReadToken();
      // Function names are looked up first and are case-sensitive, so none of them can serve as a
      // variable.
      if (IsFunction(name)) {
        if (m_token != '(') throw CIllegalUseOfFonctionNameException(name, m_pos);
        Enter();
        const double value = Function(name);
        --m_depth;
        return value;
      }
      const auto variable = m_variables.find(name);
      if (m_token == '(') {
        if (variable == m_variables.end()) throw CUnknownFunctionCalledException(name, m_pos);
        throw CImplicitMultiplicationException(name, m_pos);
      }
      if (m_token == '=') {
        // The constants share the map with the user's variables; this test keeps them from being
        // overwritten.
        if (name == "pi" || name == "e") throw CConstantAssignationException(name, m_pos);
        Enter();
        ReadToken();
        // The assignment takes the rest of the expression and yields its value: 2*a=3+1 stores 4
        // in a and returns 8.
        const double value = Expression();
        --m_depth;
        m_variables[name] = value;
        return value;
      }
      if (variable == m_variables.end()) throw CUndefinedVariableException(name, m_pos);
      return variable->second;
    }
    default:
      throw CMathematicExpressionExpectedException(m_pos);
  }
}

// The arguments of a function and its value; the current token is the "(" after its name.
double CVCalcParser::Function(const std::string& name) {
  int count = 1;
  if (name == "logn" || name == "sqrtn" || name == "nAp" || name == "nCp") count = 2;
  if (name == "sum" || name == "product") count = 4;
  double args[4] = {};
  for (int i = 0; i < count; ++i) {
    if (i > 0 && m_token != ',') throw CTooFewParametersException(m_pos);
    // Steps over the "(" the first time and over a comma after that.
    ReadToken();
    args[i] = Expression();
  }
  if (m_token == ',') throw CTooManyParametersException(m_pos);
  if (m_token != ')') throw CClosingParenthesisExpectedException(m_pos);

  const double x = args[0];
  const double y = args[1];
  // The C functions report a domain error as NaN from a number.
  const auto checked = [this, x](double value) {
    // cos of infinity is NaN and throws, while an argument that was already NaN passes through.
    if (std::isnan(value) && !std::isnan(x)) throw CParameterOutOfRangeException(m_pos);
    return value;
  };
  double value = 0;
  if (name == "abs") {
    value = std::fabs(x);
  } else if (name == "Acos" || name == "Asin") {
    if (x < -1 || x > 1) throw CParameterOutOfRangeException(m_pos);
    value = name == "Acos" ? std::acos(x) : std::asin(x);
  } else if (name == "Atan") {
    value = std::atan(x);
  } else if (name == "cos") {
    value = checked(std::cos(x));
  } else if (name == "sin") {
    value = checked(std::sin(x));
  } else if (name == "tan") {
    value = checked(std::tan(x));
  } else if (name == "cosh") {
    value = checked(std::cosh(x));
  } else if (name == "sinh") {
    value = checked(std::sinh(x));
  } else if (name == "tanh") {
    value = checked(std::tanh(x));
  } else if (name == "exp") {
    value = std::exp(x);
  } else if (name == "ln" || name == "log") {
    if (x < 0) throw CMathParameterMustBePositiveException(m_pos);
    value = name == "ln" ? std::log(x) : std::log10(x);
  } else if (name == "logn") {
    if (x < 0 || y < 0) throw CMathParameterMustBePositiveException(m_pos);
    if (y == 0) throw CDivisionByZeroException(m_pos);
    // Change of base, with y as the base: logn(8,2) is 3.
    value = std::log(x) / std::log(y);
  } else if (name == "sqrt") {
    if (x < 0) throw CMathParameterMustBePositiveException(m_pos);
    value = std::sqrt(x);
  } else if (name == "sqrtn") {
    if (x < 0 || y <= 0) throw CMathParameterMustBePositiveException(m_pos);
    if (!IsInteger(y)) throw CMathParameterMustBeAnIntegerException(m_pos);
    // y is a double, so 1 / y keeps its fraction: sqrtn(27,3) raises 27 to one third.
    value = std::pow(x, 1 / y);
  } else if (name == "deg") {
    value = x * 180 / m_pi;
  } else if (name == "rad") {
    value = x * m_pi / 180;
  } else if (name == "nAp" || name == "nCp") {
    if (x < 0) throw CNMustBePositiveException(m_pos);
    if (y < 0) throw CPMustBePositiveException(m_pos);
    if (!IsInteger(x) || !IsInteger(y)) throw CMathParameterMustBeAnIntegerException(m_pos);
    if (x < y) throw CPMustBeSmallerThanNException(m_pos);
    // nAp(5,2) is 120/6 = 20, and nCp divides that by 2! to give 10.
    value = Factorial(x) / Factorial(x - y);
    if (name == "nCp") value /= Factorial(y);
  } else if (name == "Ans") {
    // Ans counts from 1 and the history from 0; k must stay below the history's size.
    const double k = x - 1;
    if (k < 0) throw CDomParameterMustBePositiveException(m_pos);
    if (!IsInteger(k)) throw CDomParameterMustBeAnIntegerException(m_pos);
    if (k >= static_cast<double>(m_history.size())) throw CAnswerRequestedNotFoundException(m_pos);
    value = m_history[static_cast<std::size_t>(k)].second;
  } else {  // sum, product
    // The four arguments have been parsed by now, so an error inside them is reported before this
    // one.
    throw CFunctionNotSupportedException(name, m_pos);
  }
  // Moves past the ")" so that the caller finds the next operator in m_token.
  ReadToken();
  return value;
}

// The exception tree of the expression evaluator. Every error carries its code, its message and
// the read position at which it was found (for a second period, the index of that period; for
// CUnknownException, 0). The branches only group their leaves.
#pragma once

#include <string>

// Gives each failure of the evaluator its own class under one root, so a handler can catch a
// single error, a whole branch or everything by reference. The two branch and leaf macros generate
// the classes: a thrower passes the position, and for some leaves a quoted name, while code and
// text are fixed in the expansion and travel up through the branch to the root, which stores them.
// The root does not derive from std::exception, so a handler for that type does not catch these
// errors.
class CVCalcParserException {
 public:
  // The message is taken by value and moved on at each level, so the text built in a leaf reaches
  // the root without a further copy of its characters.
  CVCalcParserException(int code, std::string message, int position)
      : m_code(code), m_message(std::move(message)), m_position(position) {}
  // Being virtual, it makes the tree polymorphic: a handler holding a root reference can find the
  // branch or leaf with dynamic_cast.
  virtual ~CVCalcParserException() = default;

  // The thousands digit follows the branch: 1 syntax, 2 mathematic, 3 function, 4 parameter, 5
  // variable, 6 domain, 9 parser. Tell errors apart by code and not by text, since "Parameter must
  // be positive" belongs to both 2007 and 6002, and "Parameter must be an integer" to both 2008
  // and 6003.
  int Code() const { return m_code; }
  // The reference lives as long as the exception object, so copy the text if it must outlast the
  // handler. A named leaf has its subject already inserted: CUndefinedVariableException("x", 3)
  // reads "Undefined variable 'x'".
  const std::string& Message() const { return m_message; }
  int Position() const { return m_position; }

 private:
  int m_code;
  std::string m_message;
  int m_position;
};

// The expansion ends with its own semicolon, so the uses below carry none. The constructor leaves
// all three values open because each leaf supplies its own code and text.
#define KESTRA_VCALC_BRANCH(Name)                                                         \
  class Name : public CVCalcParserException {                                             \
   public:                                                                                \
    Name(int code, std::string message, int position)                                     \
        : CVCalcParserException(code, std::move(message), position) {}                    \
    ~Name() override = default;                                                           \
  };

// The branches must be expanded before the leaves, which name them as base classes.
KESTRA_VCALC_BRANCH(CSyntaxException)
KESTRA_VCALC_BRANCH(CMathematicException)
KESTRA_VCALC_BRANCH(CFunctionException)
KESTRA_VCALC_BRANCH(CParameterException)
KESTRA_VCALC_BRANCH(CVariableException)
KESTRA_VCALC_BRANCH(CDomainException)
KESTRA_VCALC_BRANCH(CParserException)
#undef KESTRA_VCALC_BRANCH

// A leaf with a fixed message.
#define KESTRA_VCALC_LEAF(Name, Branch, code, text)                                       \
  class Name : public Branch {                                                            \
   public:                                                                                \
    explicit Name(int position) : Branch(code, text, position) {}                         \
    ~Name() override = default;                                                           \
  };
// A leaf whose message quotes a character or a name: prefix + subject + suffix.
#define KESTRA_VCALC_NAMED_LEAF(Name, Branch, code, prefix, suffix)                       \
  class Name : public Branch {                                                            \
   public:                                                                                \
    Name(const std::string& subject, int position)                                        \
        : Branch(code, prefix + subject + suffix, position) {}                            \
    ~Name() override = default;                                                           \
  };

KESTRA_VCALC_NAMED_LEAF(CUnexpectedCharacterException, CSyntaxException, 1001, "Unexpected character '", "'")
KESTRA_VCALC_LEAF(CPeriodUnexpectedException, CSyntaxException, 1002, "Period character unexpected ('.')")
KESTRA_VCALC_LEAF(CClosingParenthesisExpectedException, CSyntaxException, 1003, "')' expected")
KESTRA_VCALC_LEAF(CMathematicExpressionExpectedException, CSyntaxException, 1004, "Mathematic expression expected")

KESTRA_VCALC_LEAF(CDivisionByZeroException, CMathematicException, 2001, "Division by 0")
KESTRA_VCALC_LEAF(CNMustBePositiveException, CMathematicException, 2002, "'n' must be positive")
KESTRA_VCALC_LEAF(CPMustBePositiveException, CMathematicException, 2003, "'p' must be positive")
KESTRA_VCALC_LEAF(CPMustBeSmallerThanNException, CMathematicException, 2004, "'p' must be smaller than 'n'")
KESTRA_VCALC_LEAF(CFactorialDefForPositiveIntsException, CMathematicException, 2005,
                  "A factorial is defined for positive integers")
KESTRA_VCALC_LEAF(CParameterOutOfRangeException, CMathematicException, 2006, "Parameter out of range")
KESTRA_VCALC_LEAF(CMathParameterMustBePositiveException, CMathematicException, 2007, "Parameter must be positive")
KESTRA_VCALC_LEAF(CMathParameterMustBeAnIntegerException, CMathematicException, 2008,
                  "Parameter must be an integer")

KESTRA_VCALC_NAMED_LEAF(CUnknownFunctionCalledException, CFunctionException, 3001, "Unknown function called ('", "')")
KESTRA_VCALC_NAMED_LEAF(CImplicitMultiplicationException, CFunctionException, 3002,
                        "Implicit multiplication not supported ('", "')")
KESTRA_VCALC_NAMED_LEAF(CIllegalUseOfFonctionNameException, CFunctionException, 3003,
                        "Illegal use of function name ('", "')")

KESTRA_VCALC_LEAF(CTooFewParametersException, CParameterException, 4001, "Too few parameters. ',' expected")
KESTRA_VCALC_LEAF(CTooManyParametersException, CParameterException, 4002, "Too many parameters. ')' expected")

KESTRA_VCALC_NAMED_LEAF(CConstantAssignationException, CVariableException, 5001, "Cannot assign a constant ('", "')")
KESTRA_VCALC_LEAF(CLiteralAssignationException, CVariableException, 5002, "Cannot assign a literal")
KESTRA_VCALC_NAMED_LEAF(CUndefinedVariableException, CVariableException, 5003, "Undefined variable '", "'")

KESTRA_VCALC_LEAF(CAnswerRequestedNotFoundException, CDomainException, 6001, "The answer requested was not found")
KESTRA_VCALC_LEAF(CDomParameterMustBePositiveException, CDomainException, 6002, "Parameter must be positive")
KESTRA_VCALC_LEAF(CDomParameterMustBeAnIntegerException, CDomainException, 6003, "Parameter must be an integer")

KESTRA_VCALC_NAMED_LEAF(CFunctionNotSupportedException, CParserException, 9001,
                        "Warning: Function not supported yet ('", "')")

class CUnknownException : public CParserException {
 public:
  // Written out by hand because both leaf macros demand a position, and this error has none to
  // give.
  CUnknownException() : CParserException(9009, "Unknown exception", 0) {}
  ~CUnknownException() override = default;
};

#undef KESTRA_VCALC_LEAF
#undef KESTRA_VCALC_NAMED_LEAF

/*
 * Implements the exception classes and the text handling they share. The CException constructor
 * copies its texts into fixed 512-element arrays, cut without splitting a character, so an
 * exception does not depend on the caller's strings. The logic family then appends a short
 * location tag to the wide message, and CExceptionWindowsApi first turns a system error code into
 * that message. Two macros at the end define the families that add no data of their own.
 */
#include "KestraLib/Exception.h"

#include "WorkerThreadSite.h"
#include "platform/syserror.h"
#include "platform/text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <typeinfo>

namespace KestraLib {
namespace {

// One less than the array size, which leaves room for the terminator.
constexpr std::size_t kMaxUnits = 511;

// UTF-16 units a wide character takes.
std::size_t Units(wchar_t c) { return static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1; }

// Surrogates, D800 to DFFF, are code units and not characters, so they have no valid UTF-8 form.
bool IsScalar(std::uint32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Copies the first `length` bytes of source, cut back to the start of a UTF-8 sequence when
// the 511-byte limit falls inside one.
void CopyNarrow(const char* source, std::size_t length, char (&destination)[512]) {
  if (length > kMaxUnits) {
    length = kMaxUnits;
    // Looks at the first byte that would be dropped: a continuation byte there means the cut
    // splits a character. For a three-byte character at 510 to 512, byte 511 is a continuation, so
    // length falls to 510; byte 510 is its lead byte, and the loop stops with the character left
    // out whole.
    for (int back = 0; back < 3 && length > 0 && IsContinuation(static_cast<unsigned char>(source[length]));
         ++back)
      --length;
  }
  std::memcpy(destination, source, length);
  destination[length] = '\0';
}

// Appends source to destination[length...] while the whole stays within 511 UTF-16 units.
void AppendWide(const wchar_t* source, wchar_t (&destination)[512], std::size_t length) {
  std::size_t units = 0;
  // Text already present counts in UTF-16 units too, so one character above FFFF uses up two of
  // the 511.
  for (std::size_t i = 0; i < length; ++i) units += Units(destination[i]);
  if (source != nullptr) {
    for (; *source != L'\0'; ++source) {
      const std::size_t need = Units(*source);
      // Stops at the first character that does not fit, even if a later, narrower one would. With
      // 510 units used, a two-unit character ends the copy.
      if (units + need > kMaxUnits) break;
      units += need;
      destination[length++] = *source;
    }
  }
  destination[length] = L'\0';
}

// "(", four letters of the source file name, "-", the line, ")". The name is the text after
// the last "\" or "/"; its length less the dot and a three-letter extension decides which
// letters are taken.
std::string LocationTag(const char* sourceFile, int line) {
  std::string tag = "(";
  const char* slash = std::strrchr(sourceFile, '\\');
  if (const char* forward = std::strrchr(sourceFile, '/'); forward != nullptr && (slash == nullptr || forward > slash))
    slash = forward;
  // A path without a separator gives no letters, only the line, as in "(-12)".
  if (slash != nullptr) {
    const char* name = slash + 1;
    const long n = static_cast<long>(std::strlen(name)) - 4;
    if (n > 4) {
      tag += name[0];
      tag += name[1];
      tag += name[n / 2];
      tag += name[n - 3];
    } else {
      tag += sourceFile[0];
      if (n >= 2) tag += sourceFile[1];
    }
  }
  tag += "-" + std::to_string(line) + ")";
  return tag;
}

// The qualified class name of an object's dynamic type.
std::string ClassName(const std::type_info& type) {
  int status = 0;
  // The demangler returns memory from malloc, hence the free below, which accepts null. When
  // demangling fails, the raw type name is used.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : type.name();
  std::free(demangled);
  return name;
}

}  // namespace

void CopyText511(const char* source, char (&destination)[512]) {
  if (source == nullptr) {
    destination[0] = '\0';
    return;
  }
  // Measures at most 512 bytes: enough to tell that a text is too long, and to let CopyNarrow look
  // at byte 511, without reading on to the end.
  CopyNarrow(source, strnlen(source, kMaxUnits + 1), destination);
}

void CopyWideText511(const wchar_t* source, wchar_t (&destination)[512]) { AppendWide(source, destination, 0); }

// The destination must already hold a terminated string, since its length decides where the new
// text goes.
void AppendWideText511(const wchar_t* source, wchar_t (&destination)[512]) {
  AppendWide(source, destination, std::wcslen(destination));
}

// One value that is not a character makes the whole result empty, not just that position.
std::string WideToNarrow(std::wstring_view text) {
  for (wchar_t c : text)
    if (!IsScalar(static_cast<std::uint32_t>(c))) return {};
  return platform::WideToUtf8(text);
}

std::wstring NarrowToWide(std::string_view text) {
  if (!platform::IsValidUtf8(text)) return {};
  return platform::Utf8ToWide(text);
}

std::wstring FormatSystemMessage(std::uint32_t code) { return platform::FormatSystemMessage(code); }

// CException

CException::CException(const char* revision, const char* sourceFile, int line, const wchar_t* message)
    : std::exception(), m_line(line), m_errorType(-1), m_errorCode(-1) {
  CopyText511(sourceFile, m_file);
  CopyText511(revision != nullptr ? revision : "Unknown Revision", m_revision);
  CopyWideText511(message != nullptr ? message : L"Unknown Exception", m_wideMessage);
  // Made from the stored wide message, already cut, and then cut again by bytes. 300 characters of
  // three bytes each fit the wide limit but take 900 bytes, of which 510 are kept.
  const std::string narrow = WideToNarrow(m_wideMessage);
  CopyNarrow(narrow.data(), narrow.size(), m_narrowMessage);
}

CException::CException(const CException& other)
    : std::exception(other), m_line(other.m_line), m_errorType(other.m_errorType), m_errorCode(other.m_errorCode) {
  // The texts are plain arrays, so copying an exception allocates no memory for them.
  std::memcpy(m_file, other.m_file, sizeof m_file);
  std::memcpy(m_revision, other.m_revision, sizeof m_revision);
  std::memcpy(m_narrowMessage, other.m_narrowMessage, sizeof m_narrowMessage);
  std::memcpy(m_wideMessage, other.m_wideMessage, sizeof m_wideMessage);
}

CException::~CException() = default;

const char* CException::what() const noexcept { return m_narrowMessage; }

std::wstring CException::GetDescription() const {
  std::wstring text = L"File: " + NarrowToWide(m_file) + L"\n";
  text += L"Line: " + std::to_wstring(m_line) + L"\n";
  // Uses the dynamic type, so a description asked for through a CException reference still names
  // the derived class.
  text += L"Exception: class " + NarrowToWide(ClassName(typeid(*this))) + L"\n";
  text += m_wideMessage;
  text += L"\n";
  return text;
}

// Leaves the narrow message alone, so text added here, such as the location tag, appears in
// GetDescription but not in what().
void CException::AppendToWideMessage(const wchar_t* text) { AppendWideText511(text, m_wideMessage); }

// The logic family

CException_LogicError::CException_LogicError(const char* revision, const char* sourceFile, int line,
                                             const wchar_t* message)
    : CException(revision, sourceFile, line, message) {
  // Without a source file there is nothing to make a tag from, and LocationTag must not be given
  // null.
  if (sourceFile == nullptr) return;
  AppendToWideMessage(NarrowToWide(LocationTag(sourceFile, line)).c_str());
}

CException_LogicError::CException_LogicError(const CException_LogicError& other) = default;
CException_LogicError::~CException_LogicError() = default;
// Copies under the object's own class, so a failure held as a CException can be kept without
// losing its derived part.
std::unique_ptr<CException> CException_LogicError::Clone() const {
  return std::make_unique<CException_LogicError>(*this);
}

namespace {


std::wstring SystemText(std::uint32_t code) {
  std::wstring text = FormatSystemMessage(code);
  // Code 5 without a system text gives "Unknown system error 5." and a line break; the location
  // tag then follows on the next line.
  if (text.empty()) text = L"Unknown system error " + std::to_wstring(code) + L".\n";
  return text;
}

}  // namespace

// Without a source file given, the error is reported under the worker thread's site, with only the
// line chosen by the caller.
CExceptionWindowsApi::CExceptionWindowsApi(std::uint32_t errorCode, int line)
    : CExceptionWindowsApi(errorCode, kWorkerThreadSite.source, line, kWorkerThreadSite.revision) {}

CExceptionWindowsApi::CExceptionWindowsApi(std::uint32_t errorCode, const char* sourceFile, int line,
                                           const char* revision)
    : CException_LogicError(revision, sourceFile, line, SystemText(errorCode).c_str()),
      m_windowsErrorCode(errorCode) {}

CExceptionWindowsApi::CExceptionWindowsApi(const CExceptionWindowsApi& other) = default;
CExceptionWindowsApi::~CExceptionWindowsApi() = default;
std::unique_ptr<CException> CExceptionWindowsApi::Clone() const {
  return std::make_unique<CExceptionWindowsApi>(*this);
}

// Families that only pass the four values on.

#define KESTRA_ABSTRACT_EXCEPTION(Name, Base)                                                       \
  Name::Name(const char* revision, const char* sourceFile, int line, const wchar_t* message)        \
      : Base(revision, sourceFile, line, message) {}                                                \
  Name::Name(const Name& other) = default;                                                          \
  Name::~Name() = default;

// Adds Clone to the shared members. Each class needs its own, because an inherited one would copy
// only the base part.
#define KESTRA_CONCRETE_EXCEPTION(Name, Base)                                       \
  KESTRA_ABSTRACT_EXCEPTION(Name, Base)                                             \
  std::unique_ptr<CException> Name::Clone() const { return std::make_unique<Name>(*this); }

// The second name is the direct base and must match the class declaration. It decides which
// handlers catch a class: a handler for CException_RetryableSystemError gets camera, network,
// overload and temporary errors, but not the fatal ones.
KESTRA_ABSTRACT_EXCEPTION(CException_DataError, CException)
KESTRA_CONCRETE_EXCEPTION(CException_CameraDataError, CException_DataError)
KESTRA_CONCRETE_EXCEPTION(CException_InstallDataError, CException_DataError)
KESTRA_CONCRETE_EXCEPTION(CException_UserDataError, CException_DataError)

KESTRA_ABSTRACT_EXCEPTION(CException_SystemError, CException)
KESTRA_ABSTRACT_EXCEPTION(CException_RetryableSystemError, CException_SystemError)
KESTRA_CONCRETE_EXCEPTION(CException_CameraError, CException_RetryableSystemError)
KESTRA_CONCRETE_EXCEPTION(CException_NetworkError, CException_RetryableSystemError)
KESTRA_CONCRETE_EXCEPTION(CException_SystemOverloadError, CException_RetryableSystemError)
KESTRA_CONCRETE_EXCEPTION(CException_SystemTemporaryError, CException_RetryableSystemError)
KESTRA_CONCRETE_EXCEPTION(CException_FatalSystemError, CException_SystemError)
KESTRA_CONCRETE_EXCEPTION(CException_FileSystemError, CException_FatalSystemError)
KESTRA_CONCRETE_EXCEPTION(CException_SoftwareSystemError, CException_FatalSystemError)

#undef KESTRA_CONCRETE_EXCEPTION
#undef KESTRA_ABSTRACT_EXCEPTION

}  // namespace KestraLib

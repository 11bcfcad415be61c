// The exception tree of the library. Every failure inside the core library and the plug-ins is
// thrown as a CException: it carries the throw site's source file text, line and revision text,
// the message in a wide and a narrow (UTF-8) form, and an error type and code that the error
// mapping of the takers fills in. Families let a catcher decide by kind: logic, data, and system
// errors, the last split into retryable and fatal ones.
//
// An exception owns no memory: its texts live in fixed buffers of 512 units (at most 511 used,
// always terminated), so a copy is flat and Clone cannot lose anything. Texts that do not fit
// are cut without notice. Throw sites pass their source as "./Name.cpp" (the location tag of
// the logic family is made from the name after the last "/" or "\").
//
// The live-taker interface nests two further logic errors (CException_NonSupportFunc and
// CException_CannotAccessDependFunc) made from a revision, a source file and a line only.
//
// The classes keep default visibility so that catch and dynamic_cast work across modules;
// Clone allocates in the calling module and the virtual destructor frees there too.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace KestraLib {

// Copies at most 511 bytes of source (null: nothing) and terminates. A cut never splits a
// UTF-8 sequence.
void CopyText511(const char* source, char (&destination)[512]);
// Copies at most 511 UTF-16 units' worth of source (null: nothing) and terminates. A cut never
// splits a character.
void CopyWideText511(const wchar_t* source, wchar_t (&destination)[512]);
// Appends as much of source as fits in 511 UTF-16 units in all, and terminates.
void AppendWideText511(const wchar_t* source, wchar_t (&destination)[512]);

// Wide text to UTF-8 and back. A text that holds something not convertible (a lone surrogate,
// a value beyond U+10FFFF; malformed UTF-8 the other way) converts to an empty text.
std::string WideToNarrow(std::wstring_view text);
std::wstring NarrowToWide(std::string_view text);

// The system's text for a Win32 or Windows Sockets error code, ended by a line break; empty
// when the system has none.
std::wstring FormatSystemMessage(std::uint32_t code);

class KESTRA_VISIBLE CException : public std::exception {
 public:
  // revision: "$Rev: n $" of the throw site's source, null for "Unknown Revision";
  // message: null for "Unknown Exception".
  CException(const char* revision, const char* sourceFile, int line, const wchar_t* message);
  CException(const CException& other);
  CException& operator=(const CException& other) = default;
  virtual ~CException() = 0;

  // The narrow message (UTF-8), made once at construction: the location tag of the logic
  // family never reaches it. Empty when the wide message cannot be converted.
  const char* what() const noexcept override;
  // A new heap copy of the same most-derived class, owned by the caller.
  virtual std::unique_ptr<CException> Clone() const = 0;

  const char* GetFile() const { return m_file; }
  const char* GetRevision() const { return m_revision; }
  const wchar_t* GetWideMessage() const { return m_wideMessage; }
  int GetLine() const { return m_line; }
  int GetErrorType() const { return m_errorType; }
  int GetErrorCode() const { return m_errorCode; }
  void SetErrorType(int errorType) { m_errorType = errorType; }
  void SetErrorCode(int errorCode) { m_errorCode = errorCode; }

  // Four lines, each ended by "\n": "File: " and the source file text, "Line: " and the line,
  // "Exception: class " and the qualified class name, and the wide message.
  std::wstring GetDescription() const;

 protected:
  // For the logic family: appends to the wide message only.
  void AppendToWideMessage(const wchar_t* text);

 private:
  char m_file[512];
  char m_revision[512];
  char m_narrowMessage[512];
  wchar_t m_wideMessage[512];
  int m_line;
  int m_errorType;
  int m_errorCode;
};

// Programming or protocol error. The constructor appends the location tag "(", four letters of
// the source file name, "-", the line, ")" to the wide message.
class KESTRA_VISIBLE CException_LogicError : public CException {
 public:
  CException_LogicError(const char* revision, const char* sourceFile, int line, const wchar_t* message);
  CException_LogicError(const CException_LogicError& other);
  CException_LogicError& operator=(const CException_LogicError& other) = default;
  ~CException_LogicError() override;
  std::unique_ptr<CException> Clone() const override;
};

// A failed system call, with the Win32 error code; the message is the system's text for it.
class KESTRA_VISIBLE CExceptionWindowsApi : public CException_LogicError {
 public:
  // Thrown by the worker threads: the source is the core library's worker-thread source.
  CExceptionWindowsApi(std::uint32_t errorCode, int line);
  CExceptionWindowsApi(std::uint32_t errorCode, const char* sourceFile, int line, const char* revision);
  CExceptionWindowsApi(const CExceptionWindowsApi& other);
  CExceptionWindowsApi& operator=(const CExceptionWindowsApi& other) = default;
  ~CExceptionWindowsApi() override;
  std::unique_ptr<CException> Clone() const override;

  std::uint32_t GetWindowsErrorCode() const { return m_windowsErrorCode; }

 private:
  std::uint32_t m_windowsErrorCode;
};

// Bad data.
class KESTRA_VISIBLE CException_DataError : public CException {
 public:
  CException_DataError(const char* revision, const char* sourceFile, int line, const wchar_t* message);
  CException_DataError(const CException_DataError& other);
  CException_DataError& operator=(const CException_DataError& other) = default;
  ~CException_DataError() override = 0;
  std::unique_ptr<CException> Clone() const override = 0;
};

// Data from the camera cannot be used.
class KESTRA_VISIBLE CException_CameraDataError : public CException_DataError {
 public:
  CException_CameraDataError(const char* revision, const char* sourceFile, int line, const wchar_t* message);
  CException_CameraDataError(const CException_CameraDataError& other);
  CException_CameraDataError& operator=(const CException_CameraDataError& other) = default;
  ~CException_CameraDataError() override;
  std::unique_ptr<CException> Clone() const override;
};

// Installation data (model XML, plug-in library, entry names) wrong or missing.
class KESTRA_VISIBLE CException_InstallDataError : public CException_DataError {
 public:
  CException_InstallDataError(const char* revision, const char* sourceFile, int line, const wchar_t* message);
  CException_InstallDataError(const CException_InstallDataError& other);
  CException_InstallDataError& operator=(const CException_InstallDataError& other) = default;
  ~CException_InstallDataError() override;
  std::unique_ptr<CException> Clone() const override;
};

// A value given by the caller or the user is bad.
class KESTRA_VISIBLE CException_UserDataError : public CException_DataError {
 public:
  CException_UserDataError(const char* revision, const char* sourceFile, int line, const wchar_t* message);
  CException_UserDataError(const CException_UserDataError& other);
  CException_UserDataError& operator=(const CException_UserDataError& other) = default;
  ~CException_UserDataError() override;
  std::unique_ptr<CException> Clone() const override;
};

// Run-time failures.
class KESTRA_VISIBLE CException_SystemError : public CException {
 public:
  CException_SystemError(const char* revision, const char* sourceFile, int line, const wchar_t* message);
  CException_SystemError(const CException_SystemError& other);
  CException_SystemError& operator=(const CException_SystemError& other) = default;
  ~CException_SystemError() override = 0;
  std::unique_ptr<CException> Clone() const override = 0;
};

// Failures that may pass when tried again; the retrying takers retry these.
class KESTRA_VISIBLE CException_RetryableSystemError : public CException_SystemError {
 public:
  CException_RetryableSystemError(const char* revision, const char* sourceFile, int line,
                                  const wchar_t* message);
  CException_RetryableSystemError(const CException_RetryableSystemError& other);
  CException_RetryableSystemError& operator=(const CException_RetryableSystemError& other) = default;
  ~CException_RetryableSystemError() override = 0;
  std::unique_ptr<CException> Clone() const override = 0;
};

// The camera misbehaves.
class KESTRA_VISIBLE CException_CameraError : public CException_RetryableSystemError {
 public:
  CException_CameraError(const char* revision, const char* sourceFile, int line, const wchar_t* message);
  CException_CameraError(const CException_CameraError& other);
  CException_CameraError& operator=(const CException_CameraError& other) = default;
  ~CException_CameraError() override;
  std::unique_ptr<CException> Clone() const override;
};

class KESTRA_VISIBLE CException_NetworkError : public CException_RetryableSystemError {
 public:
  CException_NetworkError(const char* revision, const char* sourceFile, int line, const wchar_t* message);
  CException_NetworkError(const CException_NetworkError& other);
  CException_NetworkError& operator=(const CException_NetworkError& other) = default;
  ~CException_NetworkError() override;
  std::unique_ptr<CException> Clone() const override;
};

class KESTRA_VISIBLE CException_SystemOverloadError : public CException_RetryableSystemError {
 public:
  CException_SystemOverloadError(const char* revision, const char* sourceFile, int line,
                                 const wchar_t* message);
  CException_SystemOverloadError(const CException_SystemOverloadError& other);
  CException_SystemOverloadError& operator=(const CException_SystemOverloadError& other) = default;
  ~CException_SystemOverloadError() override;
  std::unique_ptr<CException> Clone() const override;
};

// A temporary condition, for instance a change of the PC clock.
class KESTRA_VISIBLE CException_SystemTemporaryError : public CException_RetryableSystemError {
 public:
  CException_SystemTemporaryError(const char* revision, const char* sourceFile, int line,
                                  const wchar_t* message);
  CException_SystemTemporaryError(const CException_SystemTemporaryError& other);
  CException_SystemTemporaryError& operator=(const CException_SystemTemporaryError& other) = default;
  ~CException_SystemTemporaryError() override;
  std::unique_ptr<CException> Clone() const override;
};

// An unrecoverable run-time failure.
class KESTRA_VISIBLE CException_FatalSystemError : public CException_SystemError {
 public:
  CException_FatalSystemError(const char* revision, const char* sourceFile, int line, const wchar_t* message);
  CException_FatalSystemError(const CException_FatalSystemError& other);
  CException_FatalSystemError& operator=(const CException_FatalSystemError& other) = default;
  ~CException_FatalSystemError() override;
  std::unique_ptr<CException> Clone() const override;
};

class KESTRA_VISIBLE CException_FileSystemError : public CException_FatalSystemError {
 public:
  CException_FileSystemError(const char* revision, const char* sourceFile, int line, const wchar_t* message);
  CException_FileSystemError(const CException_FileSystemError& other);
  CException_FileSystemError& operator=(const CException_FileSystemError& other) = default;
  ~CException_FileSystemError() override;
  std::unique_ptr<CException> Clone() const override;
};

class KESTRA_VISIBLE CException_SoftwareSystemError : public CException_FatalSystemError {
 public:
  CException_SoftwareSystemError(const char* revision, const char* sourceFile, int line,
                                 const wchar_t* message);
  CException_SoftwareSystemError(const CException_SoftwareSystemError& other);
  CException_SoftwareSystemError& operator=(const CException_SoftwareSystemError& other) = default;
  ~CException_SoftwareSystemError() override;
  std::unique_ptr<CException> Clone() const override;
};

}  // namespace KestraLib

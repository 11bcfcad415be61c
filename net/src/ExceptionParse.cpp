/*
 * Turns an error type and code into a ready exception object, choosing its class and message from
 * an XML mapping. Control runs from the default mapping path, through reading the file, to the
 * text-based overload, which does the lookup and the building. A file that can't be read is
 * treated as empty text, and a failed lookup still yields an exception, so callers get an object
 * on these paths too. No state is kept between calls: the mapping is read and parsed again each
 * time.
 */
#include "net/ExceptionParse.h"

#include "platform/library.h"
#include "platform/text.h"
#include "platform/whole_file.h"

#include <pugixml.hpp>

#include <cwchar>
#include <cwctype>

using namespace KestraLib;

namespace {

// A mapping file is a few kilobytes; anything past this is not one.
constexpr std::uint64_t kMaxMappingBytes = 4 * 1024 * 1024;

// An error type outside 1 to 4 gives null, which makes the caller skip the parse and go straight
// to the fallback exception.
const char* SectionOf(int errorType) {
  switch (errorType) {
    case 1:
      return "Socket_Error";
    case 2:
      return "CameraStatus_Error";
    case 3:
      return "System_Error";
    case 4:
      return "Reason";
    default:
      return nullptr;
  }
}

// A decimal attribute read as the C library's wide text-to-integer conversion reads it:
// leading blanks, a sign, digits, the rest ignored; no digits read as 0.
long ReadNumber(const char* text) {
  const std::wstring wide = platform::Utf8ToWide(text);
  return std::wcstol(wide.c_str(), nullptr, 10);
}

// The length test comes first: it keeps the index inside the literal and turns away longer words
// that merely begin with "default". Case is ignored, so "Default" matches.
bool IsDefault(const char* code) {
  const std::string text(code);
  if (text.size() != 7) return false;
  for (std::size_t i = 0; i < 7; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != "default"[i]) return false;
  return true;
}

// Maps the number from exception_type to a class; a number not listed gives null and the caller
// substitutes a logic error. The constructors take revision before source, the reverse of this
// function's own parameters.
std::unique_ptr<CException> Build(int type, const std::wstring& message, const char* source, const char* revision,
                                  int line) {
  const wchar_t* text = message.c_str();
  switch (type) {
    case 11:
      return std::make_unique<CException_LogicError>(revision, source, line, text);
    case 21:
      return std::make_unique<CException_CameraDataError>(revision, source, line, text);
    case 22:
      return std::make_unique<CException_InstallDataError>(revision, source, line, text);
    case 23:
      return std::make_unique<CException_UserDataError>(revision, source, line, text);
    case 31:
      return std::make_unique<CException_NetworkError>(revision, source, line, text);
    case 32:
      return std::make_unique<CException_CameraError>(revision, source, line, text);
    case 33:
      return std::make_unique<CException_FatalSystemError>(revision, source, line, text);
    default:
      return nullptr;
  }
}

}  // namespace

std::filesystem::path CExceptionParse::MappingFile() {
  // The address of this very function picks the module, so the mapping is looked for beside the
  // module holding this code.
  const std::filesystem::path module = platform::GetModulePathOf(reinterpret_cast<const void*>(&MappingFile));
  return module.parent_path() / "ErrorParse.xml";
}

std::unique_ptr<CException> CExceptionParse::CreateException(int errorType, int errorCode, const std::wstring& text,
                                                             const char* source, const char* revision, int line) {
  return CreateException(MappingFile(), errorType, errorCode, text, source, revision, line);
}

std::unique_ptr<CException> CExceptionParse::CreateException(const std::filesystem::path& file, int errorType,
                                                             int errorCode, const std::wstring& text,
                                                             const char* source, const char* revision, int line) {
  std::string xml;
  // Clearing drops whatever a failed read may have left, so a partial mapping is never parsed.
  if (platform::ReadWholeFile(file, xml, kMaxMappingBytes) != platform::WholeFileStatus::Ok) xml.clear();
  return CreateExceptionFromText(xml, errorType, errorCode, text, source, revision, line);
}

std::unique_ptr<CException> CExceptionParse::CreateExceptionFromText(const std::string& xml, int errorType,
                                                                     int errorCode, const std::wstring& text,
                                                                     const char* source, const char* revision,
                                                                     int line) {
  // Type 0 means "nothing found": Build has no case for it, so an unset type ends in the fallback.
  long type = 0, defaultType = 0;
  std::wstring message, defaultMessage;
  pugi::xml_document document;
  const char* section = SectionOf(errorType);
  if (!xml.empty() && section != nullptr && document.load_buffer(xml.data(), xml.size())) {
    // ErrorRoot has to be a child of the document's top element, not that element itself.
    const pugi::xml_node root = document.document_element().child("ErrorRoot");
    const pugi::xml_node entries = root ? root.child(section) : pugi::xml_node();
    bool matched = false;
    // The first matching entry ends the loop. Default entries passed on the way are remembered,
    // and a later one replaces an earlier one.
    for (pugi::xml_node entry = entries.child("error"); entry && !matched; entry = entry.next_sibling("error")) {
      const char* code = entry.attribute("code").value();
      // Text without digits reads as 0, so for errorCode 0 a "default" entry already counts as the
      // match here.
      if (ReadNumber(code) == errorCode) {
        const long found = ReadNumber(entry.attribute("exception_type").value());
        if (found != 0) {
          type = found;
          message = platform::Utf8ToWide(entry.child_value());
        } else {
          // A match with exception_type 0 borrows the default seen so far, so only a default entry
          // placed before it has an effect.
          type = defaultType;
          message = defaultMessage;
        }
        matched = true;
      } else if (IsDefault(code)) {
        defaultType = ReadNumber(entry.attribute("exception_type").value());
        defaultMessage = platform::Utf8ToWide(entry.child_value());
      }
    }
    if (!matched) {
      type = defaultType;
      message = defaultMessage;
    }
  }
  const std::wstring tail = L"----\r\nErrorType:" + std::to_wstring(errorType) + L"\r\nErrorCode:" +
                            std::to_wstring(errorCode) + L"\r\n";
  // With a mapped message "Lost" and text "cam 3", the result is "Lost", "cam 3", then the tail,
  // each on its own line; without a message the text comes first.
  const std::wstring full = message.empty() ? text + L"\r\n" + tail : message + L"\r\n" + text + L"\r\n" + tail;
  std::unique_ptr<CException> made = Build(static_cast<int>(type), full, source, revision, line);
  // The fallback carries the caller's text alone, without the mapped message or the tail.
  if (!made) made = std::make_unique<CException_LogicError>(revision, source, line, text.c_str());
  made->SetErrorType(errorType);
  made->SetErrorCode(errorCode);
  return made;
}

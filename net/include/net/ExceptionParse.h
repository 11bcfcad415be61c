// The camera error mapping of the network plug-ins: an error pair that a taker observed becomes
// an exception of the KestraLib tree, whose class and text come from ErrorParse.xml in the
// folder of the module that holds this copy of the library.
//
//   <Errors><ErrorRoot>
//     <Socket_Error>        error type 1
//     <CameraStatus_Error>  error type 2
//     <System_Error>        error type 3
//     <Reason>              error type 4
//       <error code="258" exception_type="31">text</error>  ... <error code="default" .../>
//
// exception_type: 11 logic, 21 camera data, 22 install data, 23 user data, 31 network,
// 32 camera, 33 fatal system; anything else, no entry, or no usable file: the logic error.
#pragma once

#include "KestraLib/Exception.h"

#include <filesystem>
#include <memory>
#include <string>

class CExceptionParse {
 public:
  // A new exception (owned by the caller) for the pair, with the caller's text. source,
  // revision and line are those that the calling plug-in records.
  static std::unique_ptr<KestraLib::CException> CreateException(int errorType, int errorCode, const std::wstring& text,
                                                                 const char* source, const char* revision, int line);
  // The same with the mapping file given (the tests' own files).
  static std::unique_ptr<KestraLib::CException> CreateException(const std::filesystem::path& file, int errorType,
                                                                 int errorCode, const std::wstring& text,
                                                                 const char* source, const char* revision, int line);
  // The same with the file's bytes given (the fuzz target); an empty text reads as no file.
  static std::unique_ptr<KestraLib::CException> CreateExceptionFromText(const std::string& xml, int errorType,
                                                                         int errorCode, const std::wstring& text,
                                                                         const char* source, const char* revision,
                                                                         int line);
  // ErrorParse.xml beside the module that holds this copy of the library.
  static std::filesystem::path MappingFile();
};

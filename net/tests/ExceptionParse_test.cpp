// The camera error mapping against small mapping files of the tests and the shipped one.
#include "net/ExceptionParse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <typeinfo>

namespace {

using namespace KestraLib;

// Maps a pair with a fixed source name, revision and line, so that a test can check that the three
// reach the exception unchanged.
std::unique_ptr<CException> Map(const std::string& xml, int type, int code, const std::wstring& text = L"") {
  return CExceptionParse::CreateExceptionFromText(xml, type, code, text, "MotionJpegThread", "$Rev: 3418 $", 974);
}

std::string File(const std::string& sections) {
  return "<?xml version=\"1.0\"?><Errors><ErrorRoot>" + sections + "</ErrorRoot></Errors>";
}

// The order of the entries matters. 300 stands before the default and 301 after it, both with
// exception type 0, to show that the default helps only once it has been read. 400 appears twice,
// 99 names no known class, and -2 has no text of its own.
const std::string kSocket = File(
    "<Socket_Error><error code=\"258\" exception_type=\"31\">Timeout</error>"
    "<error code=\"300\" exception_type=\"0\">zero</error>"
    "<error code=\"default\" exception_type=\"32\">Default text</error>"
    "<error code=\"301\" exception_type=\"0\">zero again</error>"
    "<error code=\"400\" exception_type=\"22\">first</error>"
    "<error code=\"400\" exception_type=\"33\">second</error>"
    "<error code=\"500\" exception_type=\"99\">unknown class</error>"
    "<error code=\"-2\" exception_type=\"21\"></error></Socket_Error>"
    "<CameraStatus_Error><error code=\"401\" exception_type=\"23\">Unauthorized</error></CameraStatus_Error>");

TEST(ExceptionParse, MessageLayoutAndClass) {
  const auto e = Map(kSocket, 1, 258);
  ASSERT_TRUE(dynamic_cast<CException_NetworkError*>(e.get()));
  // The message is the entry's text, the caller's text on its own line, a rule of dashes, then the
  // pair. Without caller's text its line stays, but empty.
  EXPECT_STREQ(e->GetWideMessage(), L"Timeout\r\n\r\n----\r\nErrorType:1\r\nErrorCode:258\r\n");
  EXPECT_EQ(e->GetErrorType(), 1);
  EXPECT_EQ(e->GetErrorCode(), 258);
  EXPECT_STREQ(e->GetFile(), "MotionJpegThread");
  EXPECT_STREQ(e->GetRevision(), "$Rev: 3418 $");
  EXPECT_EQ(e->GetLine(), 974);

  // The error type chooses the section: type 2 is looked up in CameraStatus_Error, where 401 has
  // an entry, and not in Socket_Error.
  const auto camera = Map(kSocket, 2, 401, L"Unauthorized by camera");
  ASSERT_TRUE(dynamic_cast<CException_UserDataError*>(camera.get()));
  EXPECT_STREQ(camera->GetWideMessage(), L"Unauthorized\r\nUnauthorized by camera\r\n----\r\nErrorType:2\r\nErrorCode:401\r\n");
}

TEST(ExceptionParse, LookupRules) {
  struct Case {
    const char* name;
    int type, code;
    // A reference, because std::type_info cannot be copied.
    const std::type_info& cls;
    std::wstring message;  // empty: not checked
  };
  // Code 301 shows the lookup in full: its own entry has type 0, the default was read before it,
  // so the class is that of type 32 and the text is the default's, followed by the caller's. For
  // -2 the empty entry text leaves no line behind, and the message starts with the caller's.
  const Case cases[] = {
      // a type-0 entry before the default: the fallback (the default was not yet seen)
      {"type0_before_default", 1, 300, typeid(CException_LogicError), L""},
      // a type-0 entry after the default: the default
      {"type0_after_default", 1, 301, typeid(CException_CameraError), L"Default text\r\ncaller\r\n----\r\nErrorType:1\r\nErrorCode:301\r\n"},
      {"no_entry_default", 1, 10061, typeid(CException_CameraError), L""},
      {"first_of_two", 1, 400, typeid(CException_InstallDataError), L""},
      {"unknown_class", 1, 500, typeid(CException_LogicError), L""},
      {"entry_without_text", 1, -2, typeid(CException_CameraDataError), L"caller\r\n----\r\nErrorType:1\r\nErrorCode:-2\r\n"},
      {"code_zero_matches_default", 1, 0, typeid(CException_CameraError), L""},
      {"no_section", 3, 5, typeid(CException_LogicError), L""},
      {"type_out_of_range", 7, 5, typeid(CException_LogicError), L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = Map(kSocket, c.type, c.code, L"caller");
    // typeid compares the exact class, where a dynamic_cast would also accept a class derived from
    // the expected one.
    EXPECT_EQ(typeid(*e), c.cls);
    if (!c.message.empty()) {
      EXPECT_EQ(std::wstring(e->GetWideMessage()), c.message);
    }
    // The pair must be kept on the fallback too, so a caller can still read the original error
    // from it.
    EXPECT_EQ(e->GetErrorType(), c.type);
    EXPECT_EQ(e->GetErrorCode(), c.code);
  }
}

TEST(ExceptionParse, UnusableFilesGiveTheFallback) {
  // A well-formed file in which code 10061 has neither an entry nor a default to fall back on.
  const std::string noDefault = File("<Socket_Error><error code=\"258\" exception_type=\"31\">T</error></Socket_Error>");
  for (const std::string& xml : {std::string(), std::string("<not xml"), File(""), std::string("<a><b/></a>"), noDefault}) {
    SCOPED_TRACE(xml);
    const auto e = Map(xml, 1, 10061, L"caller's text");
    EXPECT_EQ(typeid(*e), typeid(CException_LogicError));
    // The logic error's constructor adds its location tag to the caller's text.
    EXPECT_EQ(std::wstring(e->GetWideMessage()).rfind(L"caller's text", 0), 0u);
    // The fallback's text has no dashes and no pair, so the numbers can be read only through the
    // getters.
    EXPECT_EQ(std::wstring(e->GetWideMessage()).find(L"----"), std::wstring::npos);
    EXPECT_EQ(e->GetErrorType(), 1);
    EXPECT_EQ(e->GetErrorCode(), 10061);
  }
  // A file that cannot be opened ends in the same fallback and not in an error from the loading.
  const auto missing = CExceptionParse::CreateException("/nonexistent/ErrorParse.xml", 1, 258, L"", "S", "R", 1);
  EXPECT_EQ(typeid(*missing), typeid(CException_LogicError));
}

TEST(ExceptionParse, ShippedMappingFile) {
  // KESTRA_OUT_DIR comes from the build, and the mapping file must already be in place there when
  // the test runs.
  const std::filesystem::path file = std::filesystem::path(KESTRA_OUT_DIR) / "KestraLib/ErrorParse.xml";
  ASSERT_TRUE(std::filesystem::exists(file));
  // Needs xmllint on the path: if the shell cannot find it, the result is not 0 and the test
  // fails.
  EXPECT_EQ(std::system(("xmllint --noout '" + file.string() + "'").c_str()), 0);
  struct Case {
    int type, code;
    const std::type_info& cls;
  };
  const Case cases[] = {{1, 258, typeid(CException_NetworkError)},      {1, 10035, typeid(CException_NetworkError)},
                        {1, -4, typeid(CException_CameraDataError)},    {1, 12345, typeid(CException_NetworkError)},
                        {2, 401, typeid(CException_UserDataError)},     {2, -1, typeid(CException_CameraDataError)},
                        {2, -7, typeid(CException_CameraDataError)},    {2, 500, typeid(CException_CameraError)},
                        {3, -2, typeid(CException_CameraDataError)},    {3, 1, typeid(CException_FatalSystemError)}};
  for (const Case& c : cases) {
    const auto e = CExceptionParse::CreateException(file, c.type, c.code, L"", "S", "R", 1);
    // The pair is added to the failure text because the loop has no trace of its own.
    EXPECT_EQ(typeid(*e), c.cls) << c.type << " " << c.code;
  }
}

}  // namespace

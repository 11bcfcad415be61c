// The error pairs that end the audio-in takers, mapped through the mapping file with the audio
// entries (data/ErrorParse.xml): the exception class and its message text.
#include "KestraLib/Exception.h"
#include "net/ExceptionParse.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace KestraLib;

// The cast also accepts a class derived from T. Each instance is a plain function that fits the
// table's isClass field.
template <class T>
bool Is(const CException& e) {
  return dynamic_cast<const T*>(&e) != nullptr;
}

TEST(AudioErrorMapping, EndingsMapToTheirClassAndText) {
  // Type and code choose the class together: code -1 is a network error under type 1 but a camera
  // data error under type 2. The description is a fragment that the message must contain, not its
  // whole text.
  struct Case {
    const char* name;
    int type, code;
    std::wstring reason;
    std::function<bool(const CException&)> isClass;
    std::wstring description;
  } const cases[] = {
      {"camera_close", 1, -1, L"", Is<CException_NetworkError>, L"The connection to the camera was closed."},
      {"permission_off", 2, 404, L"", Is<CException_CameraError>, L"The camera does not allow audio output."},
      {"silence", 1, 258, L"", Is<CException_NetworkError>, L"The camera did not answer in time."},
      {"status_403", 2, 403, L"Forbidden here", Is<CException_UserDataError>, L"The camera refused access."},
      {"refused_or_stalled", 1, 10035, L"", Is<CException_NetworkError>, L"The camera stopped sending."},
      {"audio_is_off", 2, 17, L"", Is<CException_CameraError>, L"The camera's audio is off."},
      {"broken_unit_stream", 2, -7, L"", Is<CException_CameraDataError>, L"does not begin as expected."},
      {"teli_close", 2, 18, L"", Is<CException_NetworkError>, L"The camera closed the audio connection."},
      {"no_audio_unit", 2, -1, L"", Is<CException_CameraDataError>, L"The camera's stream cannot be used."},
      {"length_refused", 1, -4, L"", Is<CException_CameraDataError>, L"announced a length that is refused."},
      {"part_refused", 3, -2, L"", Is<CException_CameraDataError>, L"a part that cannot be held."},
  };
  const std::filesystem::path file = std::filesystem::path(KESTRA_SOURCE_DIR) / "audio/tests/data/ErrorParse.xml";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source name, revision and line number are the same for every case, and no check below
    // looks at them.
    const auto e = CExceptionParse::CreateException(file, c.type, c.code, c.reason, "AudioInThread", "$Rev: 1312 $", 412);
    // An assertion rather than an expectation, since the lines below dereference the pointer.
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(c.isClass(*e));
    EXPECT_EQ(e->GetErrorType(), c.type);
    EXPECT_EQ(e->GetErrorCode(), c.code);
    const std::wstring message = e->GetWideMessage();
    EXPECT_NE(message.find(c.description), std::wstring::npos) << message;
    // The message must also carry the raw pair in this exact layout. For camera_close that is
    // "----", then "ErrorType:1" and "ErrorCode:-1", each on its own line.
    EXPECT_NE(message.find(L"----\r\nErrorType:" + std::to_wstring(c.type) + L"\r\nErrorCode:" + std::to_wstring(c.code)),
              std::wstring::npos);
    // An empty text is found in any message, so the check means something only for a case with a
    // reason, here status_403.
    if (!c.reason.empty()) {
      EXPECT_NE(message.find(c.reason), std::wstring::npos);  // the camera's reason text kept
    }
  }
}

}  // namespace

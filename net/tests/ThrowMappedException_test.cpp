// ThrowMappedException: each mapped class comes back by value as itself, with its texts, line,
// error type and code; the logic error's location tag comes twice; null and other classes
// return without raising.
#include "net/ThrowMappedException.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace KestraLib;

constexpr char kRevision[] = "$Rev: 3477 $";
constexpr char kSource[] = "./StaticImageObject.cpp";
constexpr wchar_t kMessage[] = L"Forbidden\r\n----\r\nErrorType:2\r\nErrorCode:403\r\n";

template <typename T>
std::unique_ptr<CException> Make() {
  auto e = std::make_unique<T>(kRevision, kSource, 321, kMessage);
  e->SetErrorType(2);
  e->SetErrorCode(403);
  return e;
}

struct Case {
  const char* name;
  std::function<std::unique_ptr<CException>()> make;
  const std::type_info& thrown;
};

TEST(ThrowMappedException, EachClassComesBackAsItself) {
  const std::vector<Case> cases = {
      {"logic", Make<CException_LogicError>, typeid(CException_LogicError)},
      {"camera data", Make<CException_CameraDataError>, typeid(CException_CameraDataError)},
      {"install data", Make<CException_InstallDataError>, typeid(CException_InstallDataError)},
      {"user data", Make<CException_UserDataError>, typeid(CException_UserDataError)},
      {"network", Make<CException_NetworkError>, typeid(CException_NetworkError)},
      {"camera", Make<CException_CameraError>, typeid(CException_CameraError)},
      {"fatal system", Make<CException_FatalSystemError>, typeid(CException_FatalSystemError)},
      // A subclass is raised as the first listed class it belongs to.
      {"file system (fatal)", Make<CException_FileSystemError>, typeid(CException_FatalSystemError)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CException> mapped = c.make();
    const std::wstring original = mapped->GetWideMessage();
    try {
      ThrowMappedException(std::move(mapped));
      ADD_FAILURE() << "nothing raised";
    } catch (const CException& e) {
      EXPECT_TRUE(typeid(e) == c.thrown) << typeid(e).name();
      EXPECT_STREQ(e.GetRevision(), kRevision);
      EXPECT_STREQ(e.GetFile(), kSource);
      EXPECT_EQ(e.GetLine(), 321);
      EXPECT_EQ(e.GetErrorType(), 2);
      EXPECT_EQ(e.GetErrorCode(), 403);
      if (c.thrown == typeid(CException_LogicError)) {
        // The original already ends with the tag; the copy's constructor adds it again.
        const std::wstring tag = original.substr(std::wstring(kMessage).size());
        ASSERT_FALSE(tag.empty());
        EXPECT_EQ(std::wstring(e.GetWideMessage()), original + tag);
      } else {
        EXPECT_EQ(std::wstring(e.GetWideMessage()), kMessage);
      }
    }
  }
}

TEST(ThrowMappedException, NullAndOtherClassesReturn) {
  EXPECT_NO_THROW(ThrowMappedException(static_cast<CException*>(nullptr)));
  EXPECT_NO_THROW(ThrowMappedException(Make<CException_SystemOverloadError>()));
  EXPECT_NO_THROW(ThrowMappedException(Make<CException_SystemTemporaryError>().release()));
}

}  // namespace

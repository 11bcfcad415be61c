// The three controller modules through the test host: the exceptions of failed exchanges, with
// their classes from the shipped ErrorParse.xml, codes, messages and each build's lines; the
// answers that count as success; and no socket left open once a controller is deleted.
#include "ControlTestSupport.h"
#include "KestraLib/CameraController.h"
#include "KestraLib/Exception.h"
#include "testhost/TestHost.h"
#include "testports/FreePort.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>
#include <functional>
#include <string>
#include <typeinfo>

namespace {

using namespace fakecamera;
using namespace controltest;
using KestraLib::ParameterMap;

// Drives three controller modules, created by name through a plugin host, against a scripted
// camera and checks how failed exchanges come back as exceptions. Each test runs once per Build,
// whose numbers are the lines the exceptions must report, so a change of those numbers in a
// controller needs the same change in the instantiation. The table compares class, type, code,
// line and message, while the other tests cover missing configuration keys, descriptors left open
// and a socket that cannot be made. The descriptor tests count or use up descriptors of the whole
// process, so anything else opening files meanwhile would disturb them.
struct Build {
  const wchar_t* module;
  int connectLine, commandLine, positionLine;
};

class ControlExceptions : public testing::TestWithParam<Build> {
 protected:
  KestraTest::PluginPtr<KestraLib::ICameraController> Controller(int port, const ParameterMap& parameters) {
    auto controller = m_host.Create<KestraLib::ICameraController>(GetParam().module);
    controller->Initialize(parameters, Network(port, 1), nullptr);
    return controller;
  }
  // As a fixture member the host outlives the controllers that are local to a test body.
  KestraTest::CTestHost m_host;
};

struct Expected {
  const std::type_info* type;  // null: no exception
  int errorType, code;
  // A pointer to member lets one row serve all builds: &Build::connectLine reads 694 for PtzAxis
  // and 696 for PtzToa.
  int Build::*line;
  const wchar_t* message = L"";  // a part of the message
};

TEST_P(ControlExceptions, Table) {
  // GoHome needs only "home", but "pan_left" contains [pan], so Pan first asks "/getpos" for the
  // position and can fail at positionLine.
  const ParameterMap parameters = {{L"object", L"/o"}, {L"home", L"go=home"}, {L"pan_left", L"p={[pan]}"},
                                   {L"position_getpos_object", L"/getpos"}};
  const struct {
    const char* what;
    CScript answer;  // null port: nothing listens
    bool closedPort;
    std::function<void(KestraLib::ICameraController&)> run;
    Expected expected;
  } cases[] = {
      {"connect failure", {}, true, [](auto& c) { c.GoHome(); },
       {&typeid(KestraLib::CException_NetworkError), 1, 258, &Build::connectLine}},
      {"time-out", {Hold()}, false, [](auto& c) { c.GoHome(); },
       {&typeid(KestraLib::CException_NetworkError), 1, 258, &Build::commandLine}},
      {"closed connection", {Close()}, false, [](auto& c) { c.GoHome(); },
       {&typeid(KestraLib::CException_NetworkError), 1, -1, &Build::commandLine}},
      {"401 Unauthorized", {Send("HTTP/1.1 401 Unauthorized\r\n\r\n"), Close()}, false, [](auto& c) { c.GoHome(); },
       {&typeid(KestraLib::CException_UserDataError), 2, 401, &Build::commandLine, L"Unauthorized"}},
      {"401 without reason", {Send("HTTP/1.1 401\r\n\r\n"), Close()}, false, [](auto& c) { c.GoHome(); },
       {&typeid(KestraLib::CException_UserDataError), 2, 401, &Build::commandLine}},
      {"204 accepted", {Send("HTTP/1.1 204 No Content\r\n\r\n"), Close()}, false, [](auto& c) { c.GoHome(); }, {}},
      {"status without reason accepted", {Send("HTTP/1.1 200\r\n\r\n"), Close()}, false, [](auto& c) { c.GoHome(); },
       {}},
      {"position request 204", {Send("HTTP/1.1 204 No Content\r\n\r\n"), Close()}, false, [](auto& c) { c.Pan(0); },
       {&typeid(KestraLib::CException_CameraError), 2, 204, &Build::positionLine, L"No Content"}},
      {"more than 16 MiB announced", {Send("HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n"), Hold()}, false,
       [](auto& c) { c.GoHome(); }, {&typeid(KestraLib::CException_CameraDataError), 1, -4, &Build::commandLine}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    CFakeCamera camera({}, row.answer);
    // The one-second timeout bounds the rows whose script holds the connection. The driver is
    // declared after the camera and so is destroyed before it.
    KestraTest::CControllerDriver driver(m_host, GetParam().module, parameters,
                                         Network(row.closedPort ? testports::FreeLoopbackPort() : camera.Port(), 1));
    const auto error = driver.Run(row.run);
    // A success row leaves its line pointer null, so it must leave the loop before that pointer is
    // applied to the build.
    if (row.expected.type == nullptr) {
      EXPECT_EQ(error, nullptr) << (error ? error->what() : "");
      continue;
    }
    ASSERT_NE(error, nullptr) << "nothing thrown";
    const KestraLib::CException& e = *error;
    // typeid on a reference gives the dynamic type, so a class derived from the expected one fails
    // as well.
    EXPECT_EQ(typeid(e), *row.expected.type) << typeid(e).name();
    EXPECT_EQ(e.GetErrorType(), row.expected.errorType);
    EXPECT_EQ(e.GetErrorCode(), row.expected.code);
    EXPECT_EQ(e.GetLine(), GetParam().*row.expected.line);
    EXPECT_STREQ(e.GetFile(), "CameraControl");
    const std::wstring message = e.GetWideMessage();
    EXPECT_NE(message.find(L"ErrorCode:" + std::to_wstring(row.expected.code)), std::wstring::npos) << e.what();
    EXPECT_NE(message.find(row.expected.message), std::wstring::npos) << e.what();
    // Neither the password set by Network nor its Base64 credentials may reach the message text.
    EXPECT_EQ(message.find(L"secret"), std::wstring::npos);
    EXPECT_EQ(message.find(L"YWRtaW46c2VjcmV0"), std::wstring::npos);
  }
}

TEST_P(ControlExceptions, MissingKeyIsTheListsError) {
  auto controller = m_host.Create<KestraLib::ICameraController>(GetParam().module);
  try {
    // The default configuration has no timeout, and Initialize already refuses it. rfind with
    // position 0 looks at the start only, so the message must begin with the key's name.
    controller->Initialize({}, KestraLib::CNetworkConfig(), nullptr);
    FAIL() << "nothing thrown";
  } catch (const KestraLib::CException_LogicError& e) {
    EXPECT_EQ(std::wstring(e.GetWideMessage()).rfind(L"Timeout", 0), 0u) << e.what();
  }
  // Every request build reads the credentials first, also for an entry the model lacks.
  KestraLib::CNetworkConfig network;
  // With the timeout present the failure moves on to GoHome, where the user name is the next key
  // found missing.
  network.SetTimeout(1);
  KestraTest::CControllerDriver driver(m_host, GetParam().module, {}, network);
  const auto error = driver.Run([](auto& c) { c.GoHome(); });
  ASSERT_NE(error, nullptr);
  EXPECT_NE(dynamic_cast<const KestraLib::CException_LogicError*>(error.get()), nullptr);
  EXPECT_EQ(std::wstring(error->GetWideMessage()).rfind(L"User", 0), 0u) << error->what();
}

// The iterator's own descriptor is listed too. With only 0, 1 and 2 open the result is 4, but the
// extra one is in every count and cancels out when counts are compared.
std::size_t OpenFiles() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST_P(ControlExceptions, SocketsClosedAfterDelete) {
  CFakeCamera camera({Send(kOk), Hold()});
  // Taken after the camera is constructed, so that descriptors opened by its constructor are not
  // put down to the controller.
  const std::size_t before = OpenFiles();
  {
    auto controller = Controller(camera.Port(), {{L"object", L"/o"}, {L"home", L"go=home"}});
    controller->GoHome();
    controller->GoHome();
    // Shows that a connection really is open here; without this the equality after the block would
    // also hold for a controller that keeps nothing open.
    EXPECT_GT(OpenFiles(), before);
  }
  EXPECT_EQ(OpenFiles(), before);
}

// The instantiation also covers tests of this suite defined further down, because the framework
// combines them when it starts.
INSTANTIATE_TEST_SUITE_P(Builds, ControlExceptions,
                         testing::Values(Build{L"PtzAxis", 694, 835, 899}, Build{L"PtzToa", 696, 837, 901},
                                         Build{L"PtzTeli", 698, 839, 903}),
                         [](const testing::TestParamInfo<Build>& info) {
                           // Narrows the module name character by character, which works because
                           // the names are plain ASCII; the name becomes the test's suffix.
                           return std::string(info.param.module, info.param.module + std::wcslen(info.param.module));
                         });

}  // namespace

namespace {

// Every descriptor number below the limit taken but one, so that making the command socket
// fails (its creation needs more than one); the descriptors are given back and the limit
// restored when the object goes.
class COneSpareDescriptor {
 public:
  COneSpareDescriptor() {
    getrlimit(RLIMIT_NOFILE, &m_saved);
    rlimit tight = m_saved;
    // The cap keeps the number of dup calls bounded where the process limit is very high, and min
    // keeps the limit from being raised.
    tight.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 4096);
    setrlimit(RLIMIT_NOFILE, &tight);
    // dup fails once no number below the limit is free, which ends the loop. If descriptor 0 is
    // closed, it fails at once and the list stays empty.
    for (int fd; (fd = ::dup(0)) >= 0;) m_taken.push_back(fd);
    if (!m_taken.empty()) {
      ::close(m_taken.back());
      // The closed number must leave the list, or the destructor would close it again when it may
      // already belong to something else.
      m_taken.pop_back();
    }
  }
  ~COneSpareDescriptor() {
    for (int fd : m_taken) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &m_saved);
  }

 private:
  rlimit m_saved{};
  std::vector<int> m_taken;
};

TEST_P(ControlExceptions, SocketCreationFailureIsRaised) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer's runtime needs descriptors of its own while the test holds them all.
  GTEST_SKIP() << "descriptor exhaustion runs in the plain build only";
#endif
  CFakeCamera camera({Send(kOk), Close()});
  // Built before the descriptors run out, so that only GoHome meets the shortage.
  auto controller = Controller(camera.Port(), {{L"object", L"/o"}, {L"home", L"go=home"}});
  // Lives outside the block so that the checks run after the descriptors are given back; a failing
  // check may need some itself.
  std::optional<KestraLib::CException_NetworkError> error;
  {
    const COneSpareDescriptor spare;
    try {
      controller->GoHome();
    } catch (const KestraLib::CException_NetworkError& e) {
      error = e;
    }
  }
  ASSERT_TRUE(error.has_value()) << "the command was not refused";
  EXPECT_EQ(error->GetErrorType(), 1);
  EXPECT_NE(error->GetErrorCode(), 0);
  // The table expects 258 for a port where nothing listens, so any other code tells the two causes
  // apart, although both report connectLine.
  EXPECT_NE(error->GetErrorCode(), 258) << "a refused connection, not a refused socket";
  EXPECT_EQ(error->GetLine(), GetParam().connectLine);
  EXPECT_TRUE(camera.Requests().empty());
}

}  // namespace

// The configuration checkers through the test host against the fake camera: the seven-value
// results and info-log lines of the Elmo checker's scenarios, the logs never holding the
// credentials, the initialisation errors, the Torvik checker's fixed result; and the readers of
// the parameter lists (the XML path lookup, the server-mode packet).
#include "KestraLib/ConfigChecker.h"
#include "KestraLib/Exception.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "checker/ElmoConfigChecker.h"
#include "fakecamera/FakeCamera.h"
#include "testhost/TestHost.h"
#include "testports/FreePort.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace fakecamera;
using KestraLib::CConfigCheckResult;
using KestraLib::ParameterMap;
using Values = std::array<int, 7>;

// The length always matches the body, so the checker takes its Content-Length branch; an empty
// body announces 0.
std::string Answer(const std::string& body, const char* status = "HTTP/1.1 200 OK") {
  return HttpHeader(status, {"Content-Length: " + std::to_string(body.size())}) + body;
}

// The lower-case model and the blanks around "On" make a match depend on the case folding and the
// trimming.
const char kXml[] = "<config><machine>abc-100</machine><control> On </control></config>";

// Settings for a fully good run; the scenarios change single keys. AudioEnableApi, AudioDuplexMode
// and controlAPI are left out on purpose of the log: each run that gets past the model reports
// them as not found.
const ParameterMap kSettings = {{L"checkAPI", L"/check"},       {L"api", L"/api"},
                                {L"MachineName", L"config/machine"}, {L"model", L"ABC-100"},
                                {L"Control", L"config/control"},     {L"ControlValue", L"on"}};

// Each call of Check creates, initialises and destroys its own checker, while the two recorders
// belong to the fixture and outlive it. That lets them receive the line written by the destructor.
class ElmoChecker : public testing::Test {
 protected:
  // One check of a fresh checker; the info lines it wrote.
  Values Check(int port, const ParameterMap& settings) {
    auto checker = m_host.Create<KestraLib::ICameraConfigChecker>(L"VerifyElmo");
    KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"admin", L"secret");
    // A short time-out keeps the scenario with the silent camera quick.
    network.SetTimeout(1);
    checker->Initialize(settings, {}, network, {}, {}, {}, {}, {}, {}, {{L"debug", &m_debug}, {L"info", &m_info}});
    // Filled with 9, which no scenario expects, so that a value the check fails to replace shows
    // up.
    CConfigCheckResult holder = CConfigCheckResult::Make(9, 9, 9);
    checker->Check(holder);
    return holder.Values();
  }
  // Looks for the password and for the encoded form that the DebugLog test expects in the
  // request's Authorization line.
  void ExpectNoCredentials() {
    for (const auto* log : {&m_debug, &m_info}) {
      EXPECT_FALSE(log->Contains(L"secret"));
      EXPECT_FALSE(log->Contains(L"YWRtaW46c2VjcmV0"));
    }
  }

  KestraTest::CTestHost m_host;
  KestraTest::CLogRecorder m_debug, m_info;
};

// A null value removes the key. The map is taken by value, so kSettings stays unchanged and calls
// can be nested.
ParameterMap With(ParameterMap settings, const std::wstring& key, const wchar_t* value) {
  if (value == nullptr)
    settings.erase(key);
  else
    settings[key] = value;
  return settings;
}

TEST_F(ElmoChecker, Scenarios) {
  // Written in the order in which RunCheck tries the three settings, after the model and before
  // Control.
  const std::vector<std::wstring> notSet = {L"can not find param [AudioEnableApi] in the xml.",
                                            L"can not find param [AudioDuplexMode] in the xml.",
                                            L"can not find param [controlAPI] in the xml."};
  // Joins two groups of expected lines, since the info log is compared whole and in order.
  const auto lines = [&](std::vector<std::wstring> first, const std::vector<std::wstring>& last = {}) {
    first.insert(first.end(), last.begin(), last.end());
    return first;
  };
  // Each row pairs the camera's script and settings with the result and the info lines. In "no
  // api" the code -2 lets the run go on with an empty list, so config/machine is missing and the
  // model becomes 2. In "server-mode packet" the byte 0x1f is stored as "0x1f" and matches "0X1F"
  // through the case folding, while the removed Control leaves the last value 0. The row read
  // until close sends no Content-Length and takes its control value from a third request.
  const struct {
    const char* what;
    std::map<std::string, CScript> routes;
    ParameterMap settings;
    // Sends the check to a free port instead of the fake camera's, so that the connection fails.
    bool unreachable;
    Values result;
    std::vector<std::wstring> info;
  } cases[] = {
      {"all good", {{"/check", {Send(Answer("ok")), Close()}}, {"/api", {Send(Answer(kXml)), Close()}}}, kSettings,
       false, {1, 1, 1, 1, 1, 1, 1}, lines({L"nResponseCode:[2]", L"nResponseCode:[200]"}, notSet)},
      {"no checkAPI", {{"/api", {Send(Answer(kXml)), Close()}}}, With(kSettings, L"checkAPI", nullptr), false,
       {1, 0, 1, 1, 1, 1, 1}, lines({L"nResponseCode:[-3]", L"nResponseCode:[200]"}, notSet)},
      {"no api", {{"/check", {Send(Answer("ok")), Close()}}}, With(kSettings, L"api", nullptr), false,
       {1, 1, 2, 0, 0, 0, 0}, {L"nResponseCode:[2]", L"nResponseCode:[-2]", L"config/machine is empty."}},
      {"401", {{"/check", {Send(Answer("", "HTTP/1.1 401 Unauthorized")), Close()}}}, kSettings, false,
       {1, 2, 0, 0, 0, 0, 0}, {L"nResponseCode:[401]"}},
      {"404", {{"/check", {Send(Answer("", "HTTP/1.1 404 Not Found")), Close()}}}, kSettings, false,
       {1, 0, 2, 0, 0, 0, 0}, {L"nResponseCode:[404]"}},
      {"unreachable", {}, kSettings, true, {1, 2, 0, 0, 0, 0, 0}, {L"nResponseCode:[1]"}},
      {"time-out", {{"/check", {Hold()}}}, kSettings, false, {2, 0, 0, 0, 0, 0, 0}, {L"nResponseCode:[258]"}},
      {"control differs", {{"/check", {Send(Answer("ok")), Close()}}, {"/api", {Send(Answer(kXml)), Close()}}},
       With(kSettings, L"ControlValue", L"off"), false, {1, 1, 1, 1, 1, 1, 2},
       lines({L"nResponseCode:[2]", L"nResponseCode:[200]"}, lines(notSet, {L"Control:[On]"}))},
      {"model differs", {{"/check", {Send(Answer("ok")), Close()}}, {"/api", {Send(Answer(kXml)), Close()}}},
       With(kSettings, L"model", L"ABC-200"), false, {1, 1, 2, 0, 0, 0, 0},
       {L"nResponseCode:[2]", L"nResponseCode:[200]", L"MachineName:[abc-100]"}},
      {"server-mode packet", {{"/check", {Send(Answer("ok")), Close()}}, {"/api", {Send(Answer("A\x0b\x1f" "B")), Close()}}},
       With(With(With(kSettings, L"MachineName", L"servermode_packet"), L"model", L"0X1F"), L"Control", nullptr), false,
       {1, 1, 1, 1, 1, 1, 0}, lines({L"nResponseCode:[2]", L"nResponseCode:[200]"}, lines(notSet, {L"can not find param [Control] in the xml."}))},
      {"server-mode zero byte",
       {{"/check", {Send(Answer("ok")), Close()}}, {"/api", {Send(Answer(std::string("\x0b\x00", 2))), Close()}}},
       With(With(With(kSettings, L"MachineName", L"servermode_packet"), L"model", L"0"), L"Control", nullptr), false,
       {1, 1, 1, 1, 1, 1, 0}, lines({L"nResponseCode:[2]", L"nResponseCode:[200]"}, lines(notSet, {L"can not find param [Control] in the xml."}))},
      {"answer read until close, control by path",
       {{"/check", {Send(Answer("ok")), Close()}},
        {"/api", {Send(std::string("HTTP/1.1 200 OK\r\n\r\n") + kXml), Close()}},
        {"/ctrl", {Send(Answer("<c><v>on</v></c>")), Close()}}},
       With(With(kSettings, L"controlAPI", L"/ctrl"), L"Control", L"c/v"), false, {1, 1, 1, 1, 1, 1, 1},
       {L"nResponseCode:[2]", L"nResponseCode:[200]", L"can not find param [AudioEnableApi] in the xml.",
        L"can not find param [AudioDuplexMode] in the xml.", L"nResponseCode:[200]"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    // The recorders are shared by all rows, so lines of the previous row must go first.
    m_info.Clear();
    m_debug.Clear();
    // The last argument scripts a 404 for requests outside the row's routes.
    CFakeCamera camera(row.routes, {Send(Answer("", "HTTP/1.1 404 Not Found")), Close()});
    EXPECT_EQ(Check(row.unreachable ? testports::FreeLoopbackPort() : camera.Port(), row.settings), row.result);
    EXPECT_EQ(m_info.Lines(), row.info);
    // Repeated for every row, because failing runs log their request too.
    ExpectNoCredentials();
  }
}

TEST_F(ElmoChecker, DebugLog) {
  CFakeCamera camera({{"/check", {Send(Answer("ok")), Close()}}, {"/api", {Send(Answer(kXml)), Close()}}});
  Check(camera.Port(), kSettings);
  const std::vector<std::wstring> lines = m_debug.Lines();
  // Stops the test here when lines are missing, before front and back are used.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), L"Initialize");
  // Check has destroyed its checker by the time it returns, so the destructor's line is the last.
  EXPECT_EQ(lines.back(), L"~CCameraConfigChecker");
  EXPECT_TRUE(m_debug.Contains(L"strRequest:[GET /check HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_wstring(camera.Port())));
  // The access check's body "ok" has 2 bytes.
  EXPECT_TRUE(m_debug.Contains(L"strLength:[2]"));
  EXPECT_TRUE(m_debug.Contains(L"config body:[<config>"));
  ExpectNoCredentials();
  // The camera got the credentials all the same.
  EXPECT_NE(camera.Requests().at(0).find("Authorization: Basic YWRtaW46c2VjcmV0\r\n"), std::string::npos);
}

TEST_F(ElmoChecker, InitialisationErrors) {
  auto checker = m_host.Create<KestraLib::ICameraConfigChecker>(L"VerifyElmo");
  // The fives make it visible if a refused check touches the holder.
  CConfigCheckResult holder = CConfigCheckResult::Make(5, 5, 5);
  try {
    checker->Check(holder);
    FAIL() << "nothing thrown";
  } catch (const KestraLib::CException_LogicError& e) {
    // 520 is the number the checker passes to the exception, not a position to be worked out here.
    EXPECT_EQ(e.GetLine(), 520);
    // With a start position of 0, rfind tests whether the message begins with the text.
    EXPECT_EQ(std::wstring(e.GetWideMessage()).rfind(L"未初期化", 0), 0u);
  }
  EXPECT_EQ(holder.Get(0), 5);  // left as it was
  const KestraLib::CNetworkConfig network(L"127.0.0.1", 1, L"admin", L"secret");
  // Empty settings are enough, since Initialize copies them without looking anything up.
  checker->Initialize({}, {}, network, {}, {}, {}, {}, {}, {}, {});
  try {
    checker->Initialize({}, {}, network, {}, {}, {}, {}, {}, {}, {});
    FAIL() << "nothing thrown";
  } catch (const KestraLib::CException_LogicError& e) {
    // The different number tells the repeated initialisation from the missing one.
    EXPECT_EQ(e.GetLine(), 331);
    EXPECT_EQ(std::wstring(e.GetWideMessage()).rfind(L"重複初期化", 0), 0u);
  }
}

TEST(TorvikChecker, FixedResultWithoutConnection) {
  KestraTest::CTestHost host;
  // The camera is ready to answer, so the empty request list below proves that the checker made no
  // contact.
  CFakeCamera camera({Send("HTTP/1.1 200 OK\r\n\r\n"), Close()});
  auto checker = host.Create<KestraLib::ICameraConfigChecker>(L"VerifyTorvik");
  CConfigCheckResult holder;
  try {
    checker->Check(holder);
    FAIL() << "nothing thrown";
  } catch (const KestraLib::CException_LogicError& e) {
    EXPECT_EQ(e.GetLine(), 102);
  }
  KestraTest::CLogRecorder info;
  const KestraLib::CNetworkConfig network(L"127.0.0.1", camera.Port(), L"admin", L"secret");
  // Only the info writer is given; the debug lines are dropped because their writer is null.
  checker->Initialize({}, {}, network, {}, {}, {}, {}, {}, {}, {{L"info", &info}});
  checker->Check(holder);
  // Unlike the Elmo results, the last value is 1 while the three before it are 0.
  EXPECT_EQ(holder.Values(), (Values{1, 1, 1, 0, 0, 0, 1}));
  EXPECT_TRUE(camera.Requests().empty());
  EXPECT_TRUE(info.Lines().empty());
  try {
    checker->Initialize({}, {}, network, {}, {}, {}, {}, {}, {}, {});
    FAIL() << "nothing thrown";
  } catch (const KestraLib::CException_LogicError& e) {
    EXPECT_EQ(e.GetLine(), 64);
  }
}

TEST(ElmoReaders, XmlPathAndServerModePacket) {
  // The list is keyed by the paths on the right and not by a, b and c; "nothing" names no element
  // and must add no entry.
  const std::map<std::wstring, std::wstring> settings = {{L"a", L"r/x/y"}, {L"b", L"r/z"}, {L"c", L"nothing"}};
  std::map<std::wstring, std::wstring> list;
  VerifyElmo::CCameraConfigChecker::ReadAnswerInto("<r><x><y>1</y></x><z>two</z></r>", settings, list);
  EXPECT_EQ(list, (std::map<std::wstring, std::wstring>{{L"r/x/y", L"1"}, {L"r/z", L"two"}}));
  list.clear();
  VerifyElmo::CCameraConfigChecker::ReadAnswerInto("not xml", settings, list);
  EXPECT_TRUE(list.empty());
  // A document type's entities are not expanded.
  VerifyElmo::CCameraConfigChecker::ReadAnswerInto(
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r><z>&e;</z></r>", settings, list);
  // Accepts either no entry or a text without "root", so the test holds whether the body is
  // refused or the entity is left unexpanded.
  EXPECT_EQ(list.count(L"r/z") ? list[L"r/z"].find(L"root") : std::wstring::npos, std::wstring::npos);
  list.clear();
  std::string deep;
  // One hundred open elements exceed the depth limit of 64, so "r/r" is not found although the
  // names match.
  for (int i = 0; i < 100; ++i) deep += "<r>";
  VerifyElmo::CCameraConfigChecker::ReadAnswerInto(deep, {{L"a", L"r/r"}}, list);
  EXPECT_TRUE(list.empty());
  // The rows cover a byte after the mark, a zero byte stored as "0", a mark at the very end with
  // nothing to store, and two marks, of which the first decides: 0xff is stored and 0x01 ignored.
  const struct {
    std::string body;
    const wchar_t* stored;  // null: nothing
  } packets[] = {{"A\x0b\x1f" "B", L"0x1f"}, {std::string("\x0b\x00", 2), L"0"}, {"AB\x0b", nullptr},
                 {"\x0b\xff\x0b\x01", L"0xff"}};
  for (const auto& row : packets) {
    // The reader adds to the list it is given, so a leftover entry would spoil the next
    // comparison.
    list.clear();
    VerifyElmo::CCameraConfigChecker::ReadAnswerInto(row.body, settings, list);
    if (row.stored == nullptr) {
      EXPECT_TRUE(list.empty());
    } else {
      // Compares the whole map, which also shows that a packet is not searched for the XML paths
      // in settings.
      EXPECT_EQ(list, (std::map<std::wstring, std::wstring>{{L"servermode_packet", row.stored}}));
    }
  }
}

}  // namespace

// Every operation of the five service proxies against the gSOAP-generated recording server,
// which runs strict (an unknown element or a value of the wrong type is a fault): it decodes
// each field with the value sent, and the proxy reads the fixed answer it gives back.
#include <gtest/gtest.h>

#include "RecServerClient/AgentService.h"
#include "RecServerClient/EsCameraService.h"
#include "RecServerClient/EsRecScheduleService.h"
#include "RecServerClient/EsSyncService.h"
#include "RecServerClient/SessionService.h"
#include "RsTestSupport.h"
#include "platform/text.h"

namespace {

using RsSoap::SoapString;

// Google Test builds a new fixture for each test, so each one starts its own server process with
// an empty log and a zero counter. Every request has to be followed by exactly one Last(): a
// skipped call makes the next one return the older line, and an extra call waits out the full time
// limit.
class ServicesRoundTrip : public ::testing::Test {
 protected:
  // A template because the proxies are separate classes; it needs only SetUrl and SetTimeout. The
  // path must start with a slash, as it is appended straight after "/es": "/sync/esSync.php" gives
  // "/es/sync/esSync.php". The port is known only once the fixture's server has started, so the
  // URL is put together at run time.
  template <class Proxy>
  void Aim(Proxy& proxy, const wchar_t* path) {
    proxy.SetUrl(L"http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/es" + path);
    proxy.SetTimeout(5000);
  }
  // The server's line for the latest request.
  std::string Last() {
    // The counter goes up before the wait, because the log is cumulative: the third call waits for
    // three lines and then takes index 2.
    const auto lines = server.WaitLines(++served);
    // WaitLines also returns when its time runs out, possibly with too few lines. The placeholder
    // then makes the comparison fail with a readable text instead of indexing past the end.
    return lines.size() >= served ? lines[served - 1] : std::string("(none)");
  }

  // An upper bound on the requests served per test, not an expected count. The longest test here
  // sends 16, so a test that grows past 40 needs a larger number.
  rstest::CSoapServer server{40};
  std::size_t served = 0;
};

TEST_F(ServicesRoundTrip, SyncCameraAndScheduleServices) {
  kesEsSyncService::CEsSyncT sync;
  Aim(sync, L"/sync/esSync.php");
  kesEsSyncService::EsCancelEnterprise_Out cancelOut;
  // The braces fill the input struct by position, so the order of its fields matters; the server's
  // line then shows which name each value arrived under. The -1 checks that the sign survives.
  ASSERT_EQ(sync.esCancelEnterprise({L"key", 3, -1}, cancelOut), S_OK);
  EXPECT_EQ(Last(), "esCancelEnterprise sessionKey=\"key\" rsServerId=3 syncRsFlag=-1");
  EXPECT_EQ(cancelOut.returnCode, 101);
  EXPECT_EQ(cancelOut.returnMessage, SoapString(L"ok esCancelEnterprise"));

  kesEsCameraService::CEsCameraT camera;
  Aim(camera, L"/camera/escamera.php");
  kesEsCameraService::EsDeleteCameraInfo_Out deleteOut;
  // An unset optional must arrive as nil, which the server's log keeps apart from an empty string,
  // written as "".
  ASSERT_EQ(camera.esDeleteCameraInfo({std::nullopt, 3, 7}, deleteOut), S_OK);
  EXPECT_EQ(Last(), "esDeleteCameraInfo sessionKey=nil rsServerId=3 cameraId=7");
  EXPECT_EQ(deleteOut.returnCode, 203);

  // Every field its own value, so that a field sent under another name or out of place shows.
  kesEsCameraService::EsInsertCameraInfo_In insert;
  int n = 1;
  // Visit calls this once per field with its name and a reference to it. The branch has to be "if
  // constexpr", since assigning an int to a text field would not compile.
  auto numbered = [&](const char*, auto& field) {
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, int>) {
      // The counter advances on int fields only, giving 1, -2, 3, -4 and so on, so no two int
      // fields match and both signs are covered.
      const int value = n++;
      field = value % 2 ? value : -value;
    }
  };
  insert.Visit(numbered);
  // The texts cover the cases that differ on the wire: empty, nil, characters that XML must
  // escape, and one outside ASCII.
  insert.sessionKey = L"";
  insert.cameraName = L"Front \"door\" & <gate>";
  insert.ip = L"192.168.0.9";
  insert.userId = std::nullopt;
  insert.password = L"p\u00e4ss";
  insert.cipherKey = L"";
  std::string expected = "esInsertCameraInfo";
  // Builds the expected line from the struct's own Visit, while the actual line comes from the
  // server's decoding. A name, order or value on which the two disagree therefore shows up as a
  // difference.
  auto describe = [&](const char* name, auto& field) {
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, int>) {
      expected += std::string(" ") + name + "=" + std::to_string(field);
    } else {
      // Every field that is not an int is taken to be an optional wide text; a field of another
      // type needs its own branch here. The text is converted to UTF-8 to match the bytes in the
      // log.
      expected += std::string(" ") + name + "=" + (field ? "\"" + platform::WideToUtf8(*field) + "\"" : "nil");
    }
  };
  insert.Visit(describe);
  // The server's log writes a quote inside a value with a backslash, while & and < appear as plain
  // characters. The loop body runs at most once, because its step sets the position to npos, so a
  // second value containing quotes would need its own replacement.
  for (std::size_t at = expected.find("\"door\""); at != std::string::npos; at = std::string::npos)
    expected.replace(at, 6, "\\\"door\\\"");
  kesEsCameraService::EsInsertCameraInfo_Out insertOut;
  ASSERT_EQ(camera.esInsertCameraInfo(insert, insertOut), S_OK);
  EXPECT_EQ(Last(), expected);
  EXPECT_EQ(insertOut.returnCode, 204);

  kesEsCameraService::EsUpdateCameraInfo_In update;
  n = 100;
  auto counted = [&](const char*, auto& field) {
    using T = std::decay_t<decltype(field)>;
    // Ints now count up from 100 in Visit order, and the texts keep their default, nil, apart from
    // the camera name set below.
    if constexpr (std::is_same_v<T, int>) field = n++;
  };
  update.Visit(counted);
  update.cameraName = L"";
  kesEsCameraService::EsUpdateCameraInfo_Out updateOut;
  ASSERT_EQ(camera.esUpdateCameraInfo(update, updateOut), S_OK);
  // Kept in a variable because two checks read it, and a second Last() would wait for another
  // request.
  const std::string line = Last();
  // rfind with position 0 can match only at the start, so a result of 0 means that the line begins
  // with this text.
  EXPECT_EQ(line.rfind("esUpdateCameraInfo sessionKey=nil rsServerId=100 cameraId=101 cameraName=\"\" ip=nil port=102 "
                       "userId=nil password=nil eventIsRec=103",
                       0),
            0u)
      << line;
  // 132 is the 33rd int counted from 100, so a field added, dropped or moved between the prefix
  // and this one changes the number.
  EXPECT_NE(line.find("eventRecordDoRecAudio=132"), std::string::npos) << line;
  EXPECT_EQ(updateOut.returnCode, 202);

  kesEsRecScheduleService::CEsRecScheduleT schedule;
  Aim(schedule, L"/recSchedule/esRecSchedule.php");
  kesEsRecScheduleService::EsUpdateScheduleWeekly_Out scheduleOut;
  ASSERT_EQ(schedule.esUpdateScheduleWeekly({L"k", 9, L"1,2,3", L"0:00-24:00", L""}, scheduleOut), S_OK);
  EXPECT_EQ(Last(), "esUpdateScheduleWeekly sessionKey=\"k\" rsServerId=9 cameraIds=\"1,2,3\" "
                    "basicRecScheduleWeekly=\"0:00-24:00\" eventRecScheduleWeekly=\"\"");
  EXPECT_EQ(scheduleOut.returnCode, 301);
  EXPECT_EQ(scheduleOut.returnMessage, SoapString(L"ok esUpdateScheduleWeekly"));
}

TEST_F(ServicesRoundTrip, SessionService) {
  kesSessionService::CSessionT session;
  Aim(session, L"/session/session.php");
  kesSessionService::ErLogin_Out erLoginOut;
  ASSERT_EQ(session.erLogin({std::nullopt, L""}, erLoginOut), S_OK);
  EXPECT_EQ(Last(), "session.erLogin erLoginName=nil erLoginPassword=\"\"");
  // The key holds & and <, so this also checks that the proxy undoes the XML escaping of an
  // answer.
  EXPECT_EQ(erLoginOut.sessionKey, SoapString(L"SK-3f9a&<x>"));
  EXPECT_EQ(erLoginOut.returnCode, 0);
  EXPECT_EQ(erLoginOut.returnMessage, SoapString(L""));

  kesSessionService::Login_Out loginOut;
  ASSERT_EQ(session.login({L"user", L"pw", -1, 0}, loginOut), S_OK);
  EXPECT_EQ(Last(), "session.login userName=\"user\" password=\"pw\" isLogging=-1 isSingleSignOn=0");
  EXPECT_EQ(loginOut.userId, 11);
  EXPECT_EQ(loginOut.userType, 12);
  EXPECT_EQ(loginOut.serverType, 13);
  EXPECT_EQ(loginOut.sessionKey, SoapString(L"login-key"));
  EXPECT_EQ(loginOut.returnCode, 502);

  kesSessionService::IsAlive_Out aliveOut;
  ASSERT_EQ(session.isAlive({L"a"}, aliveOut), S_OK);
  EXPECT_EQ(Last(), "session.isAlive sessionKey=\"a\"");
  EXPECT_EQ(aliveOut.returnCode, 501);

  kesSessionService::Logout_Out logoutOut;
  ASSERT_EQ(session.logout({L"SK"}, logoutOut), S_OK);
  EXPECT_EQ(Last(), "session.logout sessionKey=\"SK\"");
  EXPECT_EQ(logoutOut.returnMessage, SoapString(L"ok logout"));
}

TEST_F(ServicesRoundTrip, AgentServiceWithItsArrays) {
  using namespace KesAgentService;
  CAgentServiceT agent;
  Aim(agent, L"/agentservicedata/agentService.php");

  IsAlive_Out alive;
  ASSERT_EQ(agent.isAlive({L"s"}, alive), S_OK);
  EXPECT_EQ(Last(), "agent.isAlive sessionKey=\"s\"");
  EXPECT_EQ(alive.returnCode, 401);

  Login_Out login;
  ASSERT_EQ(agent.login({L"u", std::nullopt}, login), S_OK);
  EXPECT_EQ(Last(), "agent.login userName=\"u\" userPass=nil");
  EXPECT_EQ(login.sessionKey, SoapString(L"agent-key"));
  EXPECT_EQ(login.salt, -22);
  EXPECT_EQ(login.returnCode, 402);

  getRecordingServerInfo_Out servers;
  ASSERT_EQ(agent.getRecordingServerInfo({L"s"}, servers), S_OK);
  EXPECT_EQ(Last(), "agent.getRecordingServerInfo sessionKey=\"s\"");
  // ASSERT rather than EXPECT, since the lines below index the array and must not run if it is
  // shorter.
  ASSERT_EQ(servers.serverList_Array_Out.size(), 2u);
  EXPECT_EQ(servers.serverList_Array_Out[0].id, 1);
  EXPECT_EQ(servers.serverList_Array_Out[0].address, SoapString(L"10.0.0.1"));
  EXPECT_EQ(servers.serverList_Array_Out[1].address, SoapString(L"rs2.example"));
  EXPECT_EQ(servers.serverList_Array_Out[1].serverName, std::nullopt);
  EXPECT_EQ(servers.returnCode, 403);

  GetNaReceiverSetting_Out na;
  ASSERT_EQ(agent.getNaReceiverSetting({L"s", 5, -6}, na), S_OK);
  EXPECT_EQ(Last(), "agent.getNaReceiverSetting sessionKey=\"s\" cameraId=5 esAmCameraId=-6");
  EXPECT_EQ(na.httpUrl, SoapString(L"http://na/receiver?a=1&b=2"));
  EXPECT_EQ(na.ASReturnCode, -7);
  EXPECT_EQ(na.returnCode, 404);

  getServerInfo_Out info;
  // An input without fields: the logged line is the operation name alone.
  ASSERT_EQ(agent.getServerInfo({}, info), S_OK);
  EXPECT_EQ(Last(), "agent.getServerInfo");
  EXPECT_EQ(info.serverType, 3);
  EXPECT_EQ(info.returnCode, 405);

  getAmCameraId_Out am;
  // Here the session key is the last field, unlike in most of the other inputs.
  ASSERT_EQ(agent.getAmCameraId({2, 8, L"s"}, am), S_OK);
  EXPECT_EQ(Last(), "agent.getAmCameraId serverId=2 cameraId=8 sessionKey=\"s\"");
  EXPECT_EQ(am.amCameraId, -123456);
  EXPECT_EQ(am.returnCode, 406);

  esGetRSSessionKey_Out rsKey;
  ASSERT_EQ(agent.esGetRSSessionKey({4, L"s"}, rsKey), S_OK);
  EXPECT_EQ(Last(), "agent.esGetRSSessionKey serverId=4 sessionKey=\"s\"");
  EXPECT_EQ(rsKey.rsSessionKey, SoapString(L"rs-key"));

  setUseAgentManagerCamera_Out use;
  // The outer braces are the input struct, the next its array, the inner ones the elements. The
  // log gives the element count first, then each id with its flag.
  ASSERT_EQ(agent.setUseAgentManagerCamera({{{4, true}, {5, false}, {-6, true}}, L""}, use), S_OK);
  EXPECT_EQ(Last(), "agent.setUseAgentManagerCamera count=3 camera_id=4 is_use=true camera_id=5 is_use=false "
                    "camera_id=-6 is_use=true sessionKey=\"\"");
  // The answer is fixed, so it has two entries although three cameras were sent.
  ASSERT_EQ(use.returnCodeList_Array_Out.size(), 2u);
  EXPECT_EQ(use.returnCodeList_Array_Out[0].cameraErrorString, SoapString(L"bad camera"));
  EXPECT_EQ(use.returnCodeList_Array_Out[0].cameraName, SoapString(L"front"));
  EXPECT_EQ(use.returnCodeList_Array_Out[1].cameraReturnCode, 2);
  // Within one element a nil text must read back as an unset optional, while the empty camera name
  // below stays a set, empty text.
  EXPECT_EQ(use.returnCodeList_Array_Out[1].cameraErrorString, std::nullopt);
  EXPECT_EQ(use.returnCodeList_Array_Out[1].cameraId, 32);
  EXPECT_EQ(use.returnCodeList_Array_Out[1].cameraName, SoapString(L""));
  EXPECT_EQ(use.returnCode, 408);

  // An empty array must still decode as a count of 0, with the session key after it intact.
  ASSERT_EQ(agent.setUseAgentManagerCamera({{}, L"e"}, use), S_OK);
  EXPECT_EQ(Last(), "agent.setUseAgentManagerCamera count=0 sessionKey=\"e\"");

  getAgentManager_Out manager;
  ASSERT_EQ(agent.getAgentManagerInfo({L"s"}, manager), S_OK);
  EXPECT_EQ(Last(), "agent.getAgentManagerInfo sessionKey=\"s\"");
  EXPECT_EQ(manager.address, SoapString(L"am.example"));
  EXPECT_EQ(manager.port, 8443);
  EXPECT_EQ(manager.id, SoapString(L"am-user"));
  EXPECT_EQ(manager.password, std::nullopt);
  EXPECT_EQ(manager.returnCode, 409);

  deleteAgentManager_Out deleted;
  ASSERT_EQ(agent.deleteAgentManager({L"s"}, deleted), S_OK);
  EXPECT_EQ(Last(), "agent.deleteAgentManager sessionKey=\"s\"");
  EXPECT_EQ(deleted.returnDeleteCode, 5);

  checkSessionKey_Out check;
  ASSERT_EQ(agent.checkSessionKey({L"s"}, check), S_OK);
  EXPECT_EQ(Last(), "agent.checkSessionKey sessionKey=\"s\"");
  EXPECT_EQ(check.returnCode, 411);

  Logout_Out logout;
  ASSERT_EQ(agent.logout({L"s"}, logout), S_OK);
  EXPECT_EQ(Last(), "agent.logout sessionKey=\"s\"");
  EXPECT_EQ(logout.returnCode, 412);

  getUseAgentManagerCamera_Out cameras;
  ASSERT_EQ(agent.getUseAgentManagerCamera({L"s"}, cameras), S_OK);
  EXPECT_EQ(Last(), "agent.getUseAgentManagerCamera sessionKey=\"s\"");
  ASSERT_EQ(cameras.useAgentManagerCameraList_Array_Out.size(), 3u);
  EXPECT_EQ(cameras.useAgentManagerCameraList_Array_Out[2].camera_id, -9);

  registerAllMultiview_Out views;
  ASSERT_EQ(agent.registerAllMultiview({L"s", 77}, views), S_OK);
  EXPECT_EQ(Last(), "agent.registerAllMultiview sessionKey=\"s\" customviewId=77");
  ASSERT_EQ(views.customviewRegisterInfo_Array_Out.size(), 1u);
  EXPECT_EQ(views.customviewRegisterInfo_Array_Out[0].customviewId, 77);
  EXPECT_EQ(views.customviewRegisterInfo_Array_Out[0].httpStatus, 200);
  EXPECT_EQ(views.customviewRegisterInfo_Array_Out[0].description, SoapString(L"done"));
  EXPECT_EQ(views.returnCode, 414);

  setAgentManager_Out set;
  ASSERT_EQ(agent.setAgentManagerInfo({L"am", 443, L"id", L"secret", L"s"}, set), S_OK);
  EXPECT_EQ(Last(), "agent.setAgentManagerInfo address=\"am\" port=443 id=\"id\" password=\"secret\" sessionKey=\"s\"");
  EXPECT_EQ(set.returnDeleteCode, 6);
  ASSERT_EQ(set.returnSetCodeList_Array_Out.size(), 2u);
  EXPECT_EQ(set.returnSetCodeList_Array_Out[0].cameraId, 31);
  EXPECT_EQ(set.returnCode, 415);
}

// The delete operation with a part the server does not know.
struct WrongPart {
  int bogus = 1;
  // Has the same Visit shape as the real inputs, which lets Invoke send it like one of them.
  template <class V>
  void Visit(V& v) {
    v("bogus", bogus);
  }
};
// Deriving from the proxy gives access to Invoke, which takes the part as a free type, whereas
// esDeleteCameraInfo fixes its input. Aim works on it as on any other proxy.
struct CWrongPartProbe : kesEsCameraService::CEsCameraT {
  HRESULT Send(kesEsCameraService::EsDeleteCameraInfo_Out& o) {
    return Invoke("esDeleteCameraInfo", "EsDeleteCameraInfo_In", WrongPart{}, "EsDeleteCameraInfo_Out", o);
  }
};

// The strict server refuses what it does not know; the proxy reports its fault as a failure and
// leaves the output as it was.
TEST_F(ServicesRoundTrip, FaultOfTheServerIsAFailure) {
  kesEsCameraService::EsDeleteCameraInfo_Out out;
  // A marker different from the 203 that a successful delete returns, so an output that was filled
  // or reset would be noticed.
  out.returnCode = 55;
  CWrongPartProbe probe;
  Aim(probe, L"/camera/escamera.php");
  EXPECT_EQ(probe.Send(out), E_FAIL);
  EXPECT_EQ(out.returnCode, 55);
  // A refused request also writes a log line, so it counts for Last() like any other. Only the
  // start is compared, which leaves the fault code open.
  EXPECT_EQ(Last().rfind("fault", 0), 0u);
}

}  // namespace

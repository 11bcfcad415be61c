// The request workers: session login, the operation and the logout against the gSOAP server
// (every field decoded) and against the fake camera (scripted answers, raw bodies), credential
// encryption through the stand-in component, and the checks of the server address.
#include <gtest/gtest.h>

#include <chrono>

#include "RecServerClient/RsWorkers.h"
#include "RecServerClient/SessionService.h"
#include "RsTestSupport.h"
#include "SocketTestSupport.h"
#include "platform/text.h"
#include "platform/tick.h"

namespace {

using fakecamera::CFakeCamera;
using fakecamera::CScript;
using rstest::CSoapServer;

// The key text the workers use when no setting replaces it.
constexpr char kKey[] = "A7C3E9B1D20F6E";
const std::string kSessionKey = "SK-3f9a&<x>";  // what the gSOAP server's erLogin answers
// The server prints texts in quotation marks, so the expected lines need the key in that form.
const std::string kQuotedKey = "\"" + kSessionKey + "\"";

// Points a worker at a server on the given port. The prefix is put before each service path, so
// the session service is reached at /es/session/session.php.
template <class Worker>
void Aim(Worker& worker, int port, const std::wstring& server = L"127.0.0.1") {
  worker.SetServer(server);
  worker.SetPort(port);
  worker.SetPathPrefix(L"/es");
  worker.SetUser(L"operator");
  worker.SetPassword(L"s3cret-pw");
}

// Reduces the recorded requests to their operation names in order of arrival, which is enough to
// compare a whole exchange.
std::vector<std::string> Operations(const CFakeCamera& camera) {
  std::vector<std::string> ops;
  for (const std::string& raw : camera.Requests()) ops.push_back(rstest::OperationOf(rstest::SplitRequest(raw).body));
  return ops;
}

// A worker of each sending kind, the server's line for its operation and its answer.
struct SendingCase {
  const char* name;
  // A function and not a finished worker: the table is used with and without encryption, and each
  // run needs a worker of its own, because destroying it is what sends the logout.
  std::function<std::shared_ptr<CRequestWorker>()> make;
  // May hold @USER@ and @PASSWORD@, which the test fills in, since their value depends on whether
  // the encryptor is registered.
  std::string line;
  int result;
  std::wstring message;
};

// Builds the table of sending workers. Each operation has its own result code and message, so an
// answer taken from another operation would be noticed.
std::vector<SendingCase> SendingCases() {
  kesEsCameraService::EsInsertCameraInfo_In insert;
  insert.rsServerId = 3;
  insert.cameraId = 7;
  insert.cameraName = L"cam";
  insert.ip = L"10.0.0.5";
  insert.port = 80;
  // The insert sets eventIsRec and leaves deleteOnFull at 0, and the update does the reverse, so
  // the two flags cannot be mixed up unseen.
  insert.eventIsRec = -1;
  insert.cipherKey = L"ck";
  kesEsCameraService::EsUpdateCameraInfo_In update;
  update.rsServerId = 4;
  update.cameraId = 8;
  // An empty name must arrive as an empty text and not as nil.
  update.cameraName = L"";
  update.ip = L"h";
  update.deleteOnFull = -1;
  // The fields between eventIsRec and deleteOnFull, in the order in which the server prints them.
  // None is set above, so this also checks that unset numbers are sent as 0 and not left out.
  const std::string zeros8 = " eventPreImageId=0 eventAlertLevel=0 eventAlarm=0 liveFormatId=0 liveTransportId=0 "
                             "liveSingleResolutionId=0 liveSingleQualityId=0 liveSingleFpsId=0 liveMultiResolutionId=0 "
                             "liveMultiQualityId=0 liveMultiFpsId=0 basicIsRec=0 basicIsRecAudio=0 basicFormatId=0 "
                             "basicTransportId=0 basicResolutionId=0 basicQualityId=0 basicFpsId=0 dataKeepDay=0";
  const std::string tail = " eventRecordFormatId=0 eventRecordTransportId=0 eventRecordResolutionId=0 "
                           "eventRecordQualityId=0 eventRecordFpsId=0 eventRecordType=0 eventRecordPreSec=0 "
                           "eventRecordPostSec=0 eventRecordDoRecAudio=0";
  // The insert and update lambdas capture their structures by value, because the functions are
  // called after this one has returned.
  return {
      {"cancel_enterprise", [] { return std::make_shared<CEsCancelEnterpriseWorker>(5, -1); },
       "esCancelEnterprise sessionKey=" + kQuotedKey + " rsServerId=5 syncRsFlag=-1", 101, L"ok esCancelEnterprise"},
      {"delete_camera", [] { return std::make_shared<CEsDeleteCameraInfoWorker>(3, 7); },
       "esDeleteCameraInfo sessionKey=" + kQuotedKey + " rsServerId=3 cameraId=7", 203, L"ok esDeleteCameraInfo"},
      {"insert_camera",
       [insert] { return std::make_shared<CEsInsertCameraInfoWorker>(insert, L"camuser", L"campw"); },
       "esInsertCameraInfo sessionKey=" + kQuotedKey +
           " rsServerId=3 cameraId=7 cameraName=\"cam\" cameraGroupId=0 modelId=0 ip=\"10.0.0.5\" port=80 "
           "userId=@USER@ password=@PASSWORD@ eventIsRec=-1" +
           zeros8 + " deleteOnFull=0" + tail + " cipherKey=\"ck\"",
       204, L"ok esInsertCameraInfo"},
      {"update_camera",
       [update] { return std::make_shared<CEsUpdateCameraInfoWorker>(update, L"camuser", L"campw"); },
       "esUpdateCameraInfo sessionKey=" + kQuotedKey +
           " rsServerId=4 cameraId=8 cameraName=\"\" ip=\"h\" port=0 userId=@USER@ password=@PASSWORD@ eventIsRec=0" +
           zeros8 + " deleteOnFull=-1" + tail,
       202, L"ok esUpdateCameraInfo"},
      {"update_schedule",
       [] { return std::make_shared<CEsUpdateScheduleWorker>(6, L"1,2", L"basic", L""); },
       "esUpdateScheduleWeekly sessionKey=" + kQuotedKey +
           " rsServerId=6 cameraIds=\"1,2\" basicRecScheduleWeekly=\"basic\" eventRecScheduleWeekly=\"\"",
       301, L"ok esUpdateScheduleWeekly"},
      {"agent_manager_camera_id", [] { return std::make_shared<CGetAmCameraIdWorker>(2, 9); },
       "agent.getAmCameraId serverId=2 cameraId=9 sessionKey=" + kQuotedKey, 406, L"ok getAmCameraId"},
  };
}

// Replaces every occurrence. The search goes on behind the inserted text, so a replacement that
// contains the searched text does not loop: "a" replaced by "aa" in "a" gives "aa" and stops. The
// searched text must not be empty.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class RequestWorkers : public ::testing::Test {
 protected:
  // Both settings outlast a single test, so they are undone here, which also happens when a test
  // stops at a failed ASSERT. Passing null removes the key setting.
  void TearDown() override {
    rstest::RegisterEncryptor(false);
    rstest::SetCredentialKeySetting(nullptr);
  }
};

TEST_F(RequestWorkers, EverySendingWorkerLogsInSendsAndLogsOutWithAndWithoutEncryption) {
  for (bool encrypt : {false, true}) {
    rstest::RegisterEncryptor(encrypt);
    for (const SendingCase& c : SendingCases()) {
      SCOPED_TRACE(std::string(c.name) + (encrypt ? " encrypted" : " clear"));
      // A new server for each case, with room for exactly one login, one operation and one logout.
      CSoapServer server(3);
      {
        std::shared_ptr<CRequestWorker> worker = c.make();
        Aim(*worker, server.Port());
        // Runs the login and the operation in this thread, so the result can be read as soon as it
        // returns.
        worker->Execute();
        EXPECT_EQ(worker->GetResult(), c.result);
        EXPECT_EQ(worker->GetResultMessage(), c.message);
        // Only this worker has a value besides code and message. The id is -123456 while the
        // result is 406, so the two cannot be confused.
        if (auto* am = dynamic_cast<CGetAmCameraIdWorker*>(worker.get())) {
          EXPECT_EQ(am->GetAmCameraId(), -123456);
        }
        EXPECT_EQ(server.Lines().size(), 2u) << "no logout before the worker goes";
      }
      // The closing brace above destroyed the worker and so sent the logout. Its line may arrive a
      // little later, hence the wait.
      const auto lines = server.WaitLines(3);
      ASSERT_EQ(lines.size(), 3u);
      // Without the encryptor both credentials are sent as nil; they are not sent in clear text.
      const std::string login = encrypt ? "session.erLogin erLoginName=\"" + rstest::TestEncrypted(kKey, "operator") +
                                              "\" erLoginPassword=\"" + rstest::TestEncrypted(kKey, "s3cret-pw") + "\""
                                        : "session.erLogin erLoginName=nil erLoginPassword=nil";
      EXPECT_EQ(lines[0], login);
      // The camera's own credentials follow the same rule as the login's. Lines without
      // placeholders pass through both calls unchanged.
      std::string line = Replace(c.line, "@USER@", encrypt ? "\"" + rstest::TestEncrypted(kKey, "camuser") + "\"" : "nil");
      line = Replace(line, "@PASSWORD@", encrypt ? "\"" + rstest::TestEncrypted(kKey, "campw") + "\"" : "nil");
      EXPECT_EQ(lines[1], line);
      EXPECT_EQ(lines[2], "session.logout sessionKey=" + kQuotedKey);
    }
  }
}

TEST_F(RequestWorkers, KeyTextComesFromTheSetting) {
  rstest::RegisterEncryptor(true);
  const std::string key = "K2-other";
  // The setting has to be in place before the worker runs, because the login already encrypts with
  // it.
  rstest::SetCredentialKeySetting(&key);
  CSoapServer server(3);
  {
    CEsDeleteCameraInfoWorker worker(1, 2);
    Aim(worker, server.Port());
    worker.Execute();
  }
  // Only the login line matters here, so the test does not wait for the other two.
  const auto lines = server.WaitLines(1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "session.erLogin erLoginName=\"" + rstest::TestEncrypted(key, "operator") +
                          "\" erLoginPassword=\"" + rstest::TestEncrypted(key, "s3cret-pw") + "\"");
}

TEST_F(RequestWorkers, StatusWorkersDoNothing) {
  CEsSetEventTimeWorker eventTime(1, 2, L"2024", L"2025");
  CEsSetServiceStatusWorker status(1, L"svc", 3);
  CEsSetCameraAliveWorker alive(1, 2, -1);
  CEsSetRsFullDataStoreWorker full(1, L"/d", 1, 2, 3);
  // The four types share only their base class, so they are run through pointers to it.
  for (CRequestWorker* worker : std::initializer_list<CRequestWorker*>{&eventTime, &status, &alive, &full}) {
    Aim(*worker, 1);  // nothing listens there: nothing may be tried
    worker->Execute();
    EXPECT_EQ(worker->GetResult(), 0);
    EXPECT_EQ(worker->GetResultMessage(), L"");
    // An empty session key shows that not even a login took place.
    EXPECT_EQ(worker->GetSessionKey(), L"");
  }
}

// What the fake's scripts for the session path and the camera path make of a delete.
struct LoginCase {
  const char* name;
  // The script of the session path, which answers the login and, where one is sent, the logout.
  CScript session;
  CScript operation;
  int result;
  std::wstring message;  // empty: the transport failure's text
  // The operations expected at the fake, in order. A missing logout is as much a part of the
  // expectation as a present one.
  std::vector<std::string> operations;
};

// Only a header. The announced length is 16 x 1024 x 1024 + 1 bytes and no body follows, so the
// client has to give up on the length alone.
std::string Big() {
  return fakecamera::HttpHeader("HTTP/1.1 200 OK", {"Content-Type: text/xml", "Content-Length: 16777217"});
}

TEST_F(RequestWorkers, LoginAndAnswerTableAgainstTheFake) {
  using fakecamera::Send;
  using fakecamera::Sleep;
  const std::string deleteOk = rstest::CodeAnswer("urn:EsCamera", "esDeleteCameraInfo", "EsDeleteCameraInfo_Out", 0, "deleted");
  const std::string fault = rstest::HttpAnswer(
      rstest::Envelope("urn:Session", "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>x</faultstring>"
                                      "</SOAP-ENV:Fault>"),
      "HTTP/1.1 500 Internal Server Error");
  // A success status with no SOAP answer in it.
  const std::string accepted = "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n";
  const std::string login = rstest::LoginAnswer("key-1", 0, "");
  const std::string notXml = rstest::HttpAnswer("this is not XML");
  const std::string notFound = rstest::HttpAnswer("<html/>", "HTTP/1.1 404 Not Found");
  // The table shows three rules. A login that is refused or fails ends the request, with the
  // login's own code and message if it gave one (5, "login refused"). A login without a session
  // key does not stop the operation, but no logout follows. Once there is a key, the logout is
  // sent however the operation ended.
  const LoginCase cases[] = {
      {"refused", {Send(rstest::LoginAnswer("", 5, "login refused"))}, {Send(deleteOk)}, 5, L"login refused",
       {"erLogin"}},
      {"empty_session_key", {Send(rstest::LoginAnswer("", 0, ""))}, {Send(deleteOk)}, 0, L"deleted",
       {"erLogin", "esDeleteCameraInfo"}},
      {"login_accepted_without_answer", {Send(accepted)}, {Send(deleteOk)}, 0, L"deleted",
       {"erLogin", "esDeleteCameraInfo"}},
      {"login_fault", {Send(fault)}, {Send(deleteOk)}, RsSoap::kTransportFailure, L"", {"erLogin"}},
      {"login_not_xml", {Send(notXml)}, {Send(deleteOk)}, RsSoap::kTransportFailure, L"", {"erLogin"}},
      {"login_other_status", {Send(notFound)}, {Send(deleteOk)}, RsSoap::kTransportFailure, L"", {"erLogin"}},
      {"login_length_over_the_cap", {Send(Big())}, {Send(deleteOk)}, RsSoap::kTransportFailure, L"", {"erLogin"}},
      {"operation_accepted_without_answer", {Send(login)}, {Send(accepted)}, 0, L"",
       {"erLogin", "esDeleteCameraInfo", "logout"}},
      {"operation_fault", {Send(login)}, {Send(fault)}, RsSoap::kTransportFailure, L"",
       {"erLogin", "esDeleteCameraInfo", "logout"}},
      {"operation_not_xml", {Send(login)}, {Send(notXml)}, RsSoap::kTransportFailure, L"",
       {"erLogin", "esDeleteCameraInfo", "logout"}},
      {"operation_answer_of_another_operation", {Send(login)},
       {Send(rstest::CodeAnswer("urn:EsCamera", "esInsertCameraInfo", "EsInsertCameraInfo_Out", 0, "x"))},
       RsSoap::kTransportFailure, L"", {"erLogin", "esDeleteCameraInfo", "logout"}},
      {"operation_length_over_the_cap", {Send(login)}, {Send(Big())}, RsSoap::kTransportFailure, L"",
       {"erLogin", "esDeleteCameraInfo", "logout"}},
      {"operation_code_not_a_number", {Send(login)},
       {Send(rstest::HttpAnswer(rstest::Envelope(
           "urn:EsCamera", "<ns:esDeleteCameraInfoResponse><EsDeleteCameraInfo_Out><returnCode>zero</returnCode>"
                           "</EsDeleteCameraInfo_Out></ns:esDeleteCameraInfoResponse>")))},
       RsSoap::kTransportFailure, L"", {"erLogin", "esDeleteCameraInfo", "logout"}},
      {"answer_until_close", {Send(login)},
       {Send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" +
             rstest::Envelope("urn:EsCamera", "<ns:esDeleteCameraInfoResponse><EsDeleteCameraInfo_Out><returnCode>"
                                              "8</returnCode><returnMessage>m</returnMessage></EsDeleteCameraInfo_Out>"
                                              "</ns:esDeleteCameraInfoResponse>")),
        fakecamera::Close()},
       8, L"m", {"erLogin", "esDeleteCameraInfo", "logout"}},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The two paths have separate scripts, so a case can break the login and the operation
    // independently.
    CFakeCamera camera({{"/es/session/session.php", c.session}, {"/es/camera/escamera.php", c.operation}});
    {
      CEsDeleteCameraInfoWorker worker(3, 7);
      Aim(worker, camera.Port());
      worker.Execute();
      EXPECT_EQ(worker.GetResult(), c.result);
      // An empty expected message stands for the transport text only together with the transport
      // failure code. For operation_accepted_without_answer the result is 0, and the message
      // really has to be empty.
      EXPECT_EQ(worker.GetResultMessage(), c.message.empty() && c.result == RsSoap::kTransportFailure
                                               ? TransportFailureMessage()
                                               : c.message);
    }
    // The logout leaves when the worker is destroyed and may still be on its way, so the expected
    // number of requests is awaited before the lists are compared.
    ASSERT_TRUE(camera.WaitForRequests(c.operations.size(), std::chrono::milliseconds(10000)));
    EXPECT_EQ(Operations(camera), c.operations);
  }
  EXPECT_NE(TransportFailureMessage().find(L"105072"), std::wstring::npos) << "no UI resource server here";
}

TEST_F(RequestWorkers, NoServerFailsAtOnceAndSendsNothing) {
  // Holds a port on which nothing listens, so the connection is refused.
  nettest::CClosedPort closed;
  const auto start = platform::GetTickCount64();
  CEsDeleteCameraInfoWorker worker(3, 7);
  Aim(worker, closed.Port());
  worker.Execute();
  EXPECT_LT(platform::GetTickCount64() - start, 10000u);  // refused, not timed out
  EXPECT_EQ(worker.GetResult(), RsSoap::kTransportFailure);
  EXPECT_EQ(worker.GetResultMessage(), TransportFailureMessage());
  // The login failed, so there is no key, and destroying the worker has nothing to log out.
  EXPECT_EQ(worker.GetSessionKey(), L"");
}

TEST_F(RequestWorkers, SilentServerEndsEachWaitAtItsTimeOut) {
  using fakecamera::Send;
  using fakecamera::Sleep;
  const std::string login = rstest::LoginAnswer("key-1", 0, "");
  const std::string deleteOk = rstest::CodeAnswer("urn:EsCamera", "esDeleteCameraInfo", "EsDeleteCameraInfo_Out", 0, "d");
  // The first case is silent at the login, so nothing follows. The second is silent at the
  // operation, when a key already exists, so the logout is still sent after the time-out.
  const struct {
    const char* name;
    CScript session;
    CScript operation;
    std::vector<std::string> operations;
  } cases[] = {
      {"login", {Sleep(10000), Send(login)}, {Send(deleteOk)}, {"erLogin"}},
      {"operation", {Send(login)}, {Sleep(10000), Send(deleteOk)}, {"erLogin", "esDeleteCameraInfo", "logout"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({{"/es/session/session.php", c.session}, {"/es/camera/escamera.php", c.operation}});
    const auto start = platform::GetTickCount64();
    {
      CEsDeleteCameraInfoWorker worker(3, 7);
      Aim(worker, camera.Port());
      // The login and the operation have separate time-outs. Both are shortened, so each case ends
      // quickly whichever of the two waits is hit.
      worker.SetLoginTimeout(500);
      worker.SetTimeout(500);
      // The time is taken while the worker still exists, so the logout is not part of it.
      worker.Execute();
      // The 500 ms time-outs, not the server's 10 s; room for a loaded machine.
      EXPECT_LT(platform::GetTickCount64() - start, 5000u);
      EXPECT_EQ(worker.GetResult(), RsSoap::kTransportFailure);
    }
    ASSERT_TRUE(camera.WaitForRequests(c.operations.size(), std::chrono::milliseconds(10000)));
    EXPECT_EQ(Operations(camera), c.operations);
  }
}

TEST_F(RequestWorkers, DeleteBodyOnTheWire) {
  using fakecamera::Send;
  // The ampersand in the session key must appear as &amp; in both requests that carry the key.
  CFakeCamera camera({{"/es/session/session.php", {Send(rstest::LoginAnswer("key&1", 0, ""))}},
                      {"/es/camera/escamera.php",
                       {Send(rstest::CodeAnswer("urn:EsCamera", "esDeleteCameraInfo", "EsDeleteCameraInfo_Out", 0, ""))}}});
  {
    CEsDeleteCameraInfoWorker worker(3, 7);
    Aim(worker, camera.Port());
    worker.Execute();
    EXPECT_EQ(worker.GetResult(), 0);
  }
  ASSERT_TRUE(camera.WaitForRequests(3, std::chrono::milliseconds(10000)));
  // One request for each step: 0 is the login, 1 the delete, 2 the logout.
  const auto requests = camera.Requests();
  const auto login = rstest::SplitRequest(requests[0]);
  EXPECT_EQ(login.requestLine, "POST /es/session/session.php HTTP/1.1");
  // No encryptor is registered, so both credentials are present as elements marked nil rather than
  // left out.
  EXPECT_EQ(rstest::Canonical(login.body),
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
            "<soap:Body soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><snp:erLogin "
            "xmlns:snp=\"urn:Session\"><ErLogin_In><erLoginName xsi:nil=\"1\"></erLoginName><erLoginPassword "
            "xsi:nil=\"1\"></erLoginPassword></ErLogin_In></snp:erLogin></soap:Body></soap:Envelope>");

  const auto del = rstest::SplitRequest(requests[1]);
  EXPECT_EQ(del.requestLine, "POST /es/camera/escamera.php HTTP/1.1");
  // The headers are compared as a list, so their order counts too. The expected length comes from
  // the body as received, which shows that it is counted in bytes of the sent body.
  const std::vector<std::string> expectedHeaders = {
      "Host: 127.0.0.1:" + std::to_string(camera.Port()), "Content-Length: " + std::to_string(del.body.size()),
      "Content-Type: text/xml; charset=utf-8", "Accept: text/xml", "SOAPAction: \"urn:EsCamera\"",
      "Connection: close"};
  EXPECT_EQ(del.headers, expectedHeaders);
  // Searching backwards from position 0 tests only the start of the body.
  EXPECT_EQ(del.body.rfind("<?xml", 0), std::string::npos) << "no XML declaration";
  EXPECT_EQ(rstest::Canonical(del.body),
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
            "<soap:Body soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><snp:esDeleteCameraInfo "
            "xmlns:snp=\"urn:EsCamera\"><EsDeleteCameraInfo_In><sessionKey>key&amp;1</sessionKey>"
            "<rsServerId>3</rsServerId><cameraId>7</cameraId></EsDeleteCameraInfo_In></snp:esDeleteCameraInfo>"
            "</soap:Body></soap:Envelope>");

  const auto logout = rstest::SplitRequest(requests[2]);
  // The logout goes to the session path again, not to the path of the operation.
  EXPECT_EQ(logout.requestLine, "POST /es/session/session.php HTTP/1.1");
  // Only the inner part is compared, since the envelope was checked in full above.
  EXPECT_NE(logout.body.find("<snp:logout xmlns:snp=\"urn:Session\"><Logout_In><sessionKey>key&amp;1</sessionKey>"
                             "</Logout_In></snp:logout>"),
            std::string::npos);
}

// The field names of a part, in the order of its Visit.
template <class Part>
std::vector<std::string> FieldNames() {
  // A default-made part is enough, because only the names are collected and the values are
  // ignored.
  Part part;
  std::vector<std::string> names;
  // The second parameter is generic, so one function accepts the fields of every type.
  auto collect = [&names](const char* name, auto&) { names.push_back(name); };
  part.Visit(collect);
  return names;
}

// Every sent operation's raw body, as the fake received it, holds its part's fields in the
// order of the wire (the gSOAP server matches them by name, so only the raw body shows it).
TEST_F(RequestWorkers, SentBodiesHaveTheirFieldsInWireOrder) {
  using fakecamera::Send;
  const auto insertNames = FieldNames<kesEsCameraService::EsInsertCameraInfo_In>();
  const auto updateNames = FieldNames<kesEsCameraService::EsUpdateCameraInfo_In>();
  // The expected names come from the parts themselves, so a field lost from a part would go
  // unnoticed below. The fixed counts guard against that: the insert has three fields more than
  // the update, namely cameraGroupId, modelId and cipherKey.
  ASSERT_EQ(insertNames.size(), 41u);
  ASSERT_EQ(updateNames.size(), 38u);
  // These two fields are sent in the reverse of their argument order, so their places are pinned
  // by hand.
  EXPECT_EQ(insertNames[4], "cameraGroupId");
  EXPECT_EQ(insertNames[5], "modelId");
  EXPECT_EQ(insertNames.back(), "cipherKey");

  // One row for each sending worker, with the path and namespace of its service, since the fake
  // has to answer each at its own address.
  const struct {
    const char* operation;
    const char* path;
    const char* ns;
    std::function<std::shared_ptr<CRequestWorker>()> make;
    std::vector<std::string> names;
  } cases[] = {
      {"esInsertCameraInfo", "/es/camera/escamera.php", "urn:EsCamera",
       [] { return std::make_shared<CEsInsertCameraInfoWorker>(kesEsCameraService::EsInsertCameraInfo_In{}, L"u", L"p"); },
       insertNames},
      {"esUpdateCameraInfo", "/es/camera/escamera.php", "urn:EsCamera",
       [] { return std::make_shared<CEsUpdateCameraInfoWorker>(kesEsCameraService::EsUpdateCameraInfo_In{}, L"u", L"p"); },
       updateNames},
      {"esDeleteCameraInfo", "/es/camera/escamera.php", "urn:EsCamera",
       [] { return std::make_shared<CEsDeleteCameraInfoWorker>(1, 2); },
       FieldNames<kesEsCameraService::EsDeleteCameraInfo_In>()},
      {"esCancelEnterprise", "/es/sync/esSync.php", "urn:EsSync",
       [] { return std::make_shared<CEsCancelEnterpriseWorker>(1, 0); },
       FieldNames<kesEsSyncService::EsCancelEnterprise_In>()},
      {"esUpdateScheduleWeekly", "/es/recSchedule/esRecSchedule.php", "urn:EsRecSchedule",
       [] { return std::make_shared<CEsUpdateScheduleWorker>(1, L"a", L"b", L"c"); },
       FieldNames<kesEsRecScheduleService::EsUpdateScheduleWeekly_In>()},
      {"getAmCameraId", "/es/agentservicedata/agentService.php", "urn:AgentService",
       [] { return std::make_shared<CGetAmCameraIdWorker>(1, 2); },
       FieldNames<KesAgentService::getAmCameraId_In>()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    const std::string op = c.operation;
    // The name of the answer's part is derived from the operation: a leading "es" becomes "Es", so
    // esDeleteCameraInfo gives EsDeleteCameraInfo_Out, while getAmCameraId keeps its first letter
    // and gives getAmCameraId_Out.
    const std::string part = (op.rfind("es", 0) == 0 ? "E" + op.substr(1) : op) + "_Out";
    CFakeCamera camera({{"/es/session/session.php", {Send(rstest::LoginAnswer("k", 0, ""))}},
                        {c.path, {Send(rstest::CodeAnswer(c.ns, op, part, 0, ""))}}});
    {
      auto worker = c.make();
      Aim(*worker, camera.Port());
      worker->Execute();
      // A wrongly named answer part would not give 0 here, so this also confirms the derived name.
      EXPECT_EQ(worker->GetResult(), 0);
    }
    ASSERT_TRUE(camera.WaitForRequests(3, std::chrono::milliseconds(10000)));
    const auto requests = camera.Requests();
    // The login and logout bodies are checked with the same loop as the operation's.
    const std::pair<std::string, std::vector<std::string>> bodies[] = {
        {rstest::SplitRequest(requests[0]).body, FieldNames<kesSessionService::ErLogin_In>()},
        {rstest::SplitRequest(requests[1]).body, c.names},
        {rstest::SplitRequest(requests[2]).body, FieldNames<kesSessionService::Logout_In>()}};
    for (const auto& [body, names] : bodies) {
      // The search position moves past each field found, so a field that stands earlier than its
      // predecessor is not found and the test fails.
      std::size_t at = 0;
      for (const std::string& name : names) {
        std::size_t found = std::string::npos;
        // An element may be open, self-closed or nil. The end is part of the search, so that
        // basicIsRec does not match basicIsRecAudio. A failed search gives npos, the largest
        // value, so the minimum is the nearest match, and npos only if all three fail.
        for (const char* end : {">", "/>", " xsi:nil=\"1\"/>"}) found = std::min(found, body.find("<" + name + end, at));
        ASSERT_NE(found, std::string::npos) << name << " after " << at << " in " << body;
        at = found + 1;
      }
    }
  }
}

TEST_F(RequestWorkers, ServerThatIsNoHostNameSendsNothing) {
  using fakecamera::Send;
  // The fake listens on the port used in the table, so a request that got out would be recorded.
  CFakeCamera camera({{"/es/session/session.php", {Send(rstest::LoginAnswer("k", 0, ""))}}},
                     {Send(rstest::LoginAnswer("k", 0, ""))});
  // The server texts hold a path, a user part, a query, a fragment, a space or a line break, or
  // are empty. The last two rows have a valid host but a port just outside 1 to 65535.
  const struct {
    std::wstring server;
    int port;
  } cases[] = {{L"127.0.0.1/evil", camera.Port()}, {L"127.0.0.1/", camera.Port()}, {L"a@127.0.0.1", camera.Port()},
               {L"127.0.0.1?x", camera.Port()},     {L"127.0.0.1#x", camera.Port()}, {L"127.0.0.1 ", camera.Port()},
               {L"127.0.0.1\r\nX", camera.Port()},  {L"", camera.Port()},            {L"host/evil", 80},
               {L"a@b", 80},                        {L"127.0.0.1", 0},               {L"127.0.0.1", 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.server) + ":" + std::to_string(c.port));
    CEsDeleteCameraInfoWorker worker(3, 7);
    Aim(worker, c.port, c.server);
    worker.Execute();
    // A rejected address looks to the caller like a failed connection: same code, same text.
    EXPECT_EQ(worker.GetResult(), RsSoap::kTransportFailure);
    EXPECT_EQ(worker.GetResultMessage(), TransportFailureMessage());
  }
  // Gives a request that was sent after all the time to arrive before the check for none.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(camera.Requests().empty());
}

TEST_F(RequestWorkers, TracesHoldNoSessionKeyOrCredentials) {
  rstest::RegisterEncryptor(true);
  // Tracing is switched on before the worker exists, so that all of its steps are traced.
  setenv("KESTRA_TRACE", "1", 1);
  CSoapServer server(3);
  // Both output streams are captured, so the check holds whichever of them the trace uses.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  {
    kesEsCameraService::EsInsertCameraInfo_In insert;
    CEsInsertCameraInfoWorker worker(insert, L"camuser", L"campw");
    Aim(worker, server.Port());
    worker.Execute();
    // The request has to succeed, otherwise the steps that handle the key and the credentials
    // might not have run.
    EXPECT_EQ(worker.GetResult(), 204);
  }
  // The worker is gone by now, so the trace of its logout is included.
  const std::string captured = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
  unsetenv("KESTRA_TRACE");
  // An empty trace would pass all the checks below, so it is first shown that something was
  // traced.
  EXPECT_NE(captured.find("esInsertCameraInfo"), std::string::npos) << "the trace is on: " << captured;
  // The session key is searched by its beginning, which reads the same with or without XML
  // escaping. Encrypted forms and field names are in the list too, so a dumped request body would
  // be caught even if its values were changed.
  for (const std::string& secret :
       {std::string("SK-3f9a"), std::string("s3cret-pw"), std::string("campw"), std::string(kKey),
        rstest::TestEncrypted(kKey, "s3cret-pw"), rstest::TestEncrypted(kKey, "operator"),
        rstest::TestEncrypted(kKey, "campw"), std::string("erLoginPassword"), std::string("sessionKey")}) {
    EXPECT_EQ(captured.find(secret), std::string::npos) << secret;
  }
}

}  // namespace

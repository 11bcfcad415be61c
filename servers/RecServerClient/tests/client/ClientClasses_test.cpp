// The request classes through COM (the RecServerClient module registered in this process's
// class registry): properties, requests run at once and queued, the queue's order and its wait
// on release, the agent's single object, and the argument mapping of the camera requests.
#include <gtest/gtest.h>

#include <thread>

#include "RecServerClient/CAsyncWorker.h"
#include "RecServerClient/RecServerClientInterfaces.h"
#include "RsTestSupport.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/tick.h"

namespace {

using platform::CBstr;
using platform::CComPtr;
using rstest::CSoapServer;

// A VARIANT that a method must not write: VT_ERROR with a marker value.
VARIANT Untouched() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = 0x1234;
  return v;
}
// Both the type and the marker are compared, so a method that stored a different VT_ERROR value is
// still seen as having written.
bool IsUntouched(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == 0x1234; }

// The out arguments of one request.
struct COut {
  // The arguments start as untouched so that a test can tell "not written" from "written as zero".
  // A request run at once leaves asyncId alone, and a queued one leaves message alone.
  VARIANT asyncId = Untouched();
  VARIANT result = Untouched();
  VARIANT message = Untouched();
  // The caller owns what a method returns, so a returned BSTR is freed here. An argument still
  // holding the marker owns nothing, and clearing it only resets its type.
  ~COut() {
    VariantClear(&asyncId);
    VariantClear(&result);
    VariantClear(&message);
  }
  // Reading bstrVal from a variant of another type would take unrelated union bytes for a pointer,
  // so such a variant gives a fixed text that makes the comparison fail readably.
  std::wstring Message() const { return message.vt == VT_BSTR ? platform::BstrToWide(message.bstrVal) : L"(not text)"; }
};

// The client classes are registered once for the whole suite, while the encryptor is switched off
// after each test. Without that, a test that turned it on would change the logins of the tests
// after it.
class ClientClasses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rstest::RegisterClient(); }
  void TearDown() override { rstest::RegisterEncryptor(false); }

  // Returns a client aimed at a server on this machine. A gtest ASSERT cannot be used in a
  // function that returns a value, so a failed creation is recorded and null comes back; the
  // callers check for it before going on.
  CComPtr<IKestraViewRsSoapClient> NewClient(int port) {
    CComPtr<IKestraViewRsSoapClient> client;
    EXPECT_EQ(platform::CreateInstance(CLSID_KestraViewRsSoapClient, client), S_OK);
    if (!client) return client;
    client->put_ServerIP(CBstr(L"127.0.0.1"));
    client->put_ServerPort(port);
    client->put_UserID(CBstr(L"operator"));
    client->put_UserPwd(CBstr(L"pw"));
    return client;
  }
};

TEST_F(ClientClasses, PropertiesKeepWhatWasPut) {
  CComPtr<IKestraViewRsSoapClient> client;
  ASSERT_EQ(platform::CreateInstance(CLSID_KestraViewRsSoapClient, client), S_OK);
  CComPtr<IDispatch> dispatch;
  EXPECT_EQ(client.QueryInterface(dispatch), S_OK) << "dual";
  // A property that was never put reads as an allocated empty string, not as a null BSTR.
  CBstr text;
  ASSERT_EQ(client->get_ServerIP(text.Receive()), S_OK);
  EXPECT_FALSE(text.IsNull());
  EXPECT_EQ(text.ToWide(), L"");
  // Pointers to the put and get methods let the same checks run on all three text properties.
  const struct {
    HRESULT (IKestraViewRsSoapClient::*put)(BSTR);
    HRESULT (IKestraViewRsSoapClient::*get)(BSTR*);
  } texts[] = {{&IKestraViewRsSoapClient::put_ServerIP, &IKestraViewRsSoapClient::get_ServerIP},
               {&IKestraViewRsSoapClient::put_UserID, &IKestraViewRsSoapClient::get_UserID},
               {&IKestraViewRsSoapClient::put_UserPwd, &IKestraViewRsSoapClient::get_UserPwd}};
  for (const auto& t : texts) {
    // The text holds a letter outside ASCII and a space, so a narrowing or trimming copy would
    // show.
    EXPECT_EQ((client.Get()->*t.put)(CBstr(L"v\u00e9 1")), S_OK);
    CBstr first, second;
    EXPECT_EQ((client.Get()->*t.get)(first.Receive()), S_OK);
    EXPECT_EQ((client.Get()->*t.get)(second.Receive()), S_OK);
    EXPECT_EQ(first.ToWide(), L"v\u00e9 1");
    EXPECT_NE(first.Get(), second.Get()) << "a new copy each time";
    // Null is accepted by put and clears the property: the next get gives an empty text, not the
    // old one.
    EXPECT_EQ((client.Get()->*t.put)(nullptr), S_OK);
    EXPECT_EQ((client.Get()->*t.get)(first.Receive()), S_OK);
    EXPECT_EQ(first.ToWide(), L"");
  }
  // The property does no range check. A port that cannot be used shows up only when a request
  // runs.
  EXPECT_EQ(client->put_ServerPort(-5), S_OK);
  LONG port = 0;
  EXPECT_EQ(client->get_ServerPort(&port), S_OK);
  EXPECT_EQ(port, -5);
}

TEST_F(ClientClasses, RequestRunAtOnceReturnsTheServersAnswer) {
  // Two requests of three lines each: login, operation, logout.
  CSoapServer server(6);
  auto client = NewClient(server.Port());
  ASSERT_TRUE(client);
  {
    COut out;
    ASSERT_EQ(client->es_delete_camera_info(3, 7, VARIANT_TRUE, &out.asyncId, &out.result, &out.message), S_OK);
    // Run at once, the request has no queue number, so asyncId stays unwritten, while result and
    // message carry the server's answer.
    EXPECT_TRUE(IsUntouched(out.asyncId));
    EXPECT_EQ(out.result.vt, VT_I4);
    EXPECT_EQ(out.result.lVal, 203);
    EXPECT_EQ(out.Message(), L"ok esDeleteCameraInfo");
  }
  {
    COut out;
    VARIANT am = Untouched();
    // The flag is 1 here and not VARIANT_TRUE, which is -1, yet the request runs at once: result
    // is the server's 406, where a queued call would give 0.
    ASSERT_EQ(client->getAmCameraId(2, 9, &am, 1, &out.asyncId, &out.result, &out.message), S_OK);
    EXPECT_EQ(am.vt, VT_UI8);
    // The server's -123456 is sign-extended to 64 bits and then read as unsigned, which gives
    // 18446744073709428160. Widening it without the sign would give 4294843840.
    EXPECT_EQ(am.ullVal, static_cast<ULONGLONG>(std::int64_t{-123456})) << "widened with its sign";
    EXPECT_EQ(out.result.lVal, 406);
  }
  const auto lines = server.WaitLines(6);
  ASSERT_EQ(lines.size(), 6u);
  // The session key contains characters that XML must escape. Seeing it unchanged here shows that
  // it survived the login answer, the client and the next request.
  EXPECT_EQ(lines[1], "esDeleteCameraInfo sessionKey=\"SK-3f9a&<x>\" rsServerId=3 cameraId=7");
  EXPECT_EQ(lines[2], "session.logout sessionKey=\"SK-3f9a&<x>\"") << "the logout ends the method";
  EXPECT_EQ(lines[4], "agent.getAmCameraId serverId=2 cameraId=9 sessionKey=\"SK-3f9a&<x>\"");
}

TEST_F(ClientClasses, FlagsKeepTheirSignAndTextsPassUnchanged) {
  CSoapServer server(12);
  auto client = NewClient(server.Port());
  ASSERT_TRUE(client);
  // A VARIANT_BOOL is a 16-bit integer, and the value goes out as it is: -1, 1 and 0 arrive as -1,
  // 1 and 0, not reduced to 0 or 1.
  for (VARIANT_BOOL sendRs : {VARIANT_TRUE, VARIANT_BOOL{1}, VARIANT_FALSE}) {
    COut out;
    ASSERT_EQ(client->es_cancel_enterprise(12, sendRs, VARIANT_TRUE, &out.asyncId, &out.result, &out.message), S_OK);
    EXPECT_EQ(out.result.lVal, 101);
  }
  {
    COut out;
    ASSERT_EQ(client->es_update_schedule(5, CBstr(L"1,2"), nullptr, CBstr(L"ev <&>"), VARIANT_TRUE, &out.asyncId,
                                         &out.result, &out.message),
              S_OK);
  }
  // Four requests of three lines each put the operations at 1, 4, 7 and 10.
  const auto lines = server.WaitLines(12);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1], "esCancelEnterprise sessionKey=\"SK-3f9a&<x>\" rsServerId=12 syncRsFlag=-1");
  EXPECT_EQ(lines[4], "esCancelEnterprise sessionKey=\"SK-3f9a&<x>\" rsServerId=12 syncRsFlag=1");
  EXPECT_EQ(lines[7], "esCancelEnterprise sessionKey=\"SK-3f9a&<x>\" rsServerId=12 syncRsFlag=0");
  EXPECT_EQ(lines[10], "esUpdateScheduleWeekly sessionKey=\"SK-3f9a&<x>\" rsServerId=5 cameraIds=\"1,2\" "
                       "basicRecScheduleWeekly=\"\" eventRecScheduleWeekly=\"ev <&>\"")
      << "a null text travels as empty";
}

// Each argument its own value: the server's decoding shows where each one went.
TEST_F(ClientClasses, CameraRequestsMapEveryArgumentToItsField) {
  // Without the encryptor the camera's user and password travel as nil, and a swap of the two
  // could not be seen.
  rstest::RegisterEncryptor(true);
  CSoapServer server(6);
  auto client = NewClient(server.Port());
  ASSERT_TRUE(client);
  {
    COut out;
    // The numbers rise in argument order, which is not the order of the fields: 3 is the model and
    // 4 the group, but the group is sent first, and 18 and 19 are sent before 8. A flag has only
    // two values, so the update below passes each stored flag inverted; a field fixed at one value
    // would fail in one of the two calls.
    ASSERT_EQ(client->es_insert_camera_info(
                  1, 2, CBstr(L"name"), 3, 4, CBstr(L"10.1.1.1"), 5, CBstr(L"camuser"), CBstr(L"campw"), VARIANT_TRUE,
                  6, 7, VARIANT_FALSE, 8, 9, 10, 11, 12, 13, VARIANT_TRUE, VARIANT_FALSE, 14, 15, 16, 17, VARIANT_TRUE,
                  18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, VARIANT_TRUE, CBstr(L"cipher"), VARIANT_TRUE,
                  &out.asyncId, &out.result, &out.message),
              S_OK);
    EXPECT_EQ(out.result.lVal, 204);
  }
  {
    COut out;
    // The update has no model, group or cipher key argument, which is why 3 and 4 are left out of
    // its numbering.
    ASSERT_EQ(client->es_update_camera_info(
                  1, 2, CBstr(L"name"), CBstr(L"10.1.1.1"), 5, CBstr(L"camuser"), CBstr(L"campw"), VARIANT_FALSE, 6, 7,
                  VARIANT_TRUE, 8, 9, 10, 11, 12, 13, VARIANT_FALSE, VARIANT_TRUE, 14, 15, 16, 17, VARIANT_FALSE, 18,
                  19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, VARIANT_FALSE, VARIANT_TRUE, &out.asyncId, &out.result,
                  &out.message),
              S_OK);
    EXPECT_EQ(out.result.lVal, 202);
  }
  // No key setting is made in this test, so the expected texts use the key text that applies by
  // default.
  const std::string user = rstest::TestEncrypted("A7C3E9B1D20F6E", "camuser");
  const std::string password = rstest::TestEncrypted("A7C3E9B1D20F6E", "campw");
  const auto lines = server.WaitLines(6);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1],
            "esInsertCameraInfo sessionKey=\"SK-3f9a&<x>\" rsServerId=1 cameraId=2 cameraName=\"name\" cameraGroupId=4 "
            "modelId=3 ip=\"10.1.1.1\" port=5 userId=\"" + user + "\" password=\"" + password +
                "\" eventIsRec=-1 eventPreImageId=6 eventAlertLevel=7 eventAlarm=0 liveFormatId=18 "
                "liveTransportId=19 liveSingleResolutionId=8 liveSingleQualityId=9 liveSingleFpsId=10 "
                "liveMultiResolutionId=11 liveMultiQualityId=12 liveMultiFpsId=13 basicIsRec=-1 basicIsRecAudio=0 "
                "basicFormatId=20 basicTransportId=21 basicResolutionId=14 basicQualityId=15 basicFpsId=16 "
                "dataKeepDay=17 deleteOnFull=-1 eventRecordFormatId=22 eventRecordTransportId=23 "
                "eventRecordResolutionId=24 eventRecordQualityId=25 eventRecordFpsId=26 eventRecordType=27 "
                "eventRecordPreSec=28 eventRecordPostSec=29 eventRecordDoRecAudio=-1 cipherKey=\"cipher\"");
  EXPECT_EQ(lines[4],
            "esUpdateCameraInfo sessionKey=\"SK-3f9a&<x>\" rsServerId=1 cameraId=2 cameraName=\"name\" "
            "ip=\"10.1.1.1\" port=5 userId=\"" + user + "\" password=\"" + password +
                "\" eventIsRec=0 eventPreImageId=6 eventAlertLevel=7 eventAlarm=-1 liveFormatId=18 "
                "liveTransportId=19 liveSingleResolutionId=8 liveSingleQualityId=9 liveSingleFpsId=10 "
                "liveMultiResolutionId=11 liveMultiQualityId=12 liveMultiFpsId=13 basicIsRec=0 basicIsRecAudio=-1 "
                "basicFormatId=20 basicTransportId=21 basicResolutionId=14 basicQualityId=15 basicFpsId=16 "
                "dataKeepDay=17 deleteOnFull=0 eventRecordFormatId=22 eventRecordTransportId=23 "
                "eventRecordResolutionId=24 eventRecordQualityId=25 eventRecordFpsId=26 eventRecordType=27 "
                "eventRecordPreSec=28 eventRecordPostSec=29 eventRecordDoRecAudio=0");
}

// Queue numbers start at 1 for a new client and rise by one with each queued request, so here they
// equal the camera numbers.
TEST_F(ClientClasses, QueuedRequestsRunInIdOrderOneAtATime) {
  CSoapServer server(9);
  auto client = NewClient(server.Port());
  ASSERT_TRUE(client);
  for (int camera = 1; camera <= 3; ++camera) {
    COut out;
    ASSERT_EQ(client->es_delete_camera_info(3, camera, VARIANT_FALSE, &out.asyncId, &out.result, &out.message), S_OK);
    EXPECT_EQ(out.asyncId.vt, VT_I4);
    EXPECT_EQ(out.asyncId.lVal, camera);
    // A queued request has no answer yet when the call returns: result is written as a plain 0,
    // and message is not written at all.
    EXPECT_EQ(out.result.vt, VT_I4);
    EXPECT_EQ(out.result.lVal, 0);
    EXPECT_TRUE(IsUntouched(out.message));
  }
  // The jobs run after the calls have returned, so the lines have to be waited for.
  const auto lines = server.WaitLines(9);
  ASSERT_EQ(lines.size(), 9u);
  for (int camera = 1; camera <= 3; ++camera) {
    const std::size_t at = static_cast<std::size_t>(camera - 1) * 3;
    EXPECT_EQ(lines[at].rfind("session.erLogin", 0), 0u) << lines[at];
    EXPECT_EQ(lines[at + 1], "esDeleteCameraInfo sessionKey=\"SK-3f9a&<x>\" rsServerId=3 cameraId=" + std::to_string(camera));
    EXPECT_EQ(lines[at + 2], "session.logout sessionKey=\"SK-3f9a&<x>\"");
  }
}

TEST_F(ClientClasses, ReleaseWaitsForTheQueuedRequests) {
  using fakecamera::Send;
  using fakecamera::Sleep;
  // The session path answers at once, both for the login and for the logout. The camera path holds
  // each answer back for a second, which makes the length of a job measurable.
  fakecamera::CFakeCamera camera(
      {{"/es/session/session.php", {Send(rstest::LoginAnswer("k", 0, ""))}},
       {"/es/camera/escamera.php",
        {Sleep(1000), Send(rstest::CodeAnswer("urn:EsCamera", "esDeleteCameraInfo", "EsDeleteCameraInfo_Out", 0, ""))}}});
  auto client = NewClient(camera.Port());
  ASSERT_TRUE(client);
  const auto start = platform::GetTickCount64();
  for (int i = 0; i < 3; ++i) {
    COut out;
    ASSERT_EQ(client->es_delete_camera_info(3, i, VARIANT_FALSE, &out.asyncId, &out.result, &out.message), S_OK);
  }
  EXPECT_LT(platform::GetTickCount64() - start, 900u) << "queued, not run (one run takes a second)";
  // This drops the client's only reference, and the release blocks until the queue is empty.
  client.Reset();
  // Three jobs of at least 1000 ms, one after another, take 3000 ms, and the bound leaves 100 ms
  // for the clock. Jobs run in parallel would end after about one second.
  EXPECT_GE(platform::GetTickCount64() - start, 2900u);
  EXPECT_EQ(camera.Requests().size(), 9u) << "every job and its logout ran before the release returned";
}

TEST_F(ClientClasses, QueuedAgentManagerCameraIdIsZeroAtOnce) {
  CSoapServer server(3);
  auto client = NewClient(server.Port());
  ASSERT_TRUE(client);
  COut out;
  VARIANT am = Untouched();
  ASSERT_EQ(client->getAmCameraId(2, 9, &am, VARIANT_FALSE, &out.asyncId, &out.result, &out.message), S_OK);
  // The camera id is set to a 64-bit zero before the job has run, so the caller gets a valid type
  // instead of an unwritten variant.
  EXPECT_EQ(am.vt, VT_UI8);
  EXPECT_EQ(am.ullVal, 0u);
  EXPECT_EQ(out.asyncId.lVal, 1);
  EXPECT_EQ(out.result.lVal, 0);
  // The request is still sent although its id was given as 0: its three lines arrive.
  client.Reset();
  EXPECT_EQ(server.WaitLines(3).size(), 3u);
}

TEST_F(ClientClasses, AgentIsOneObjectThatSendsNothing) {
  fakecamera::CFakeCamera camera({fakecamera::Send(rstest::LoginAnswer("k", 0, ""))});
  CComPtr<IKestraViewRsNTServiceAgent> first, second;
  ASSERT_EQ(platform::CreateInstance(CLSID_KestraViewRsNTServiceAgent, first), S_OK);
  ASSERT_EQ(platform::CreateInstance(CLSID_KestraViewRsNTServiceAgent, second), S_OK);
  // COM identity is decided on the IUnknown pointer; other interface pointers of one object may
  // differ.
  CComPtr<IUnknown> a, b;
  first.QueryInterface(a);
  second.QueryInterface(b);
  EXPECT_EQ(a.Get(), b.Get());
  // The pointer starts as non-null so that the check below can see it being cleared on failure.
  void* aggregated = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_KestraViewRsNTServiceAgent, a, CLSCTX_ALL, IID_IUnknown, &aggregated),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(aggregated, nullptr);

  // The values are put through one pointer and read through the other, which works only if both
  // share their state. The port is that of a listening fake, so a request that was sent would be
  // recorded.
  ASSERT_EQ(first->put_ServerIP(CBstr(L"127.0.0.1")), S_OK);
  ASSERT_EQ(first->put_ServerPort(camera.Port()), S_OK);
  ASSERT_EQ(first->put_UserID(CBstr(L"svc")), S_OK);
  CBstr ip, user;
  LONG port = 0;
  second->get_ServerIP(ip.Receive());
  second->get_UserID(user.Receive());
  second->get_ServerPort(&port);
  EXPECT_EQ(ip.ToWide(), L"127.0.0.1");
  EXPECT_EQ(user.ToWide(), L"svc");
  EXPECT_EQ(port, camera.Port());

  using Call = std::function<HRESULT(VARIANT_BOOL, COut&)>;
  // Each entry runs one method with the given flag, so the same checks cover all four. The last
  // one also passes a null text.
  const std::pair<const char*, Call> calls[] = {
      {"event_time",
       [&](VARIANT_BOOL sync, COut& o) {
         return second->es_set_event_time(1, 2, CBstr(L"t"), CBstr(L"c"), sync, &o.asyncId, &o.result, &o.message);
       }},
      {"service_status",
       [&](VARIANT_BOOL sync, COut& o) {
         return second->es_set_service_status(1, CBstr(L"s"), 3, sync, &o.asyncId, &o.result, &o.message);
       }},
      {"camera_alive",
       [&](VARIANT_BOOL sync, COut& o) {
         return second->es_set_camera_alive(1, 2, VARIANT_TRUE, sync, &o.asyncId, &o.result, &o.message);
       }},
      {"full_datastore",
       [&](VARIANT_BOOL sync, COut& o) {
         return second->es_set_rs_full_datastore(1, nullptr, 1, 2, 3, sync, &o.asyncId, &o.result, &o.message);
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    {
      COut out;
      EXPECT_EQ(call(VARIANT_TRUE, out), S_OK);
      EXPECT_TRUE(IsUntouched(out.asyncId));
      EXPECT_EQ(out.result.vt, VT_I4);
      EXPECT_EQ(out.result.lVal, 0);
      // The message must be written as an empty BSTR. An unwritten one would give "(not text)".
      EXPECT_EQ(out.Message(), L"");
    }
    // These methods take only VARIANT_TRUE (-1) as "at once". The values 1 and 2 get the queued
    // form of the answer just like 0, unlike getAmCameraId above, which ran at once with 1.
    for (VARIANT_BOOL sync : {VARIANT_BOOL{0}, VARIANT_BOOL{1}, VARIANT_BOOL{2}}) {
      COut out;
      EXPECT_EQ(call(sync, out), S_OK);
      EXPECT_EQ(out.asyncId.vt, VT_I4);
      EXPECT_EQ(out.asyncId.lVal, 0) << "dropped, never queued";
      EXPECT_EQ(out.result.lVal, 0);
      EXPECT_TRUE(IsUntouched(out.message));
    }
  }
  // A request sent from another thread would need a moment to arrive, so the check for none waits
  // first.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(camera.Requests().empty());
}

TEST_F(ClientClasses, RegisteredUnderTheirProgIds) {
  const std::filesystem::path registry = platform::ComClassRegistryPath();
  const struct {
    CLSID clsid;
    const wchar_t* name;
  } entries[] = {{CLSID_KestraViewRsSoapClient, L"KestraViewRsSoapClient"},
                 {CLSID_KestraViewRsNTServiceAgent, L"KestraViewRsNTServiceAgent"}};
  for (const auto& e : entries) {
    // The registry keeps one section for each class, named by the text form of its GUID.
    const std::wstring section = platform::FormatGuid(e.clsid);
    EXPECT_EQ(platform::ReadProfileValue(registry, section, L"ProgID"),
              std::wstring(L"RecServerClient.") + e.name + L".1");
    EXPECT_EQ(platform::ReadProfileValue(registry, section, L"ThreadingModel"), L"Apartment");
  }
  CComPtr<IUnknown> client;
  ASSERT_EQ(platform::CreateInstance(CLSID_KestraViewRsSoapClient, client), S_OK);
  void* aggregated = reinterpret_cast<void*>(1);
  // A real object is passed as the outer one, so the call asks for aggregation and is refused for
  // that reason.
  EXPECT_EQ(CoCreateInstance(CLSID_KestraViewRsSoapClient, client, CLSCTX_ALL, IID_IUnknown, &aggregated),
            CLASS_E_NOAGGREGATION);
}

// The queue on its own (linked into the test): a start that fails stays failed.
class CCountingWorker : public IWorker {
 public:
  // The worker keeps a reference to the counter, so the counter has to outlive every queue that
  // may still run the worker.
  explicit CCountingWorker(std::atomic<int>& runs) : m_runs(runs) {}
  // The count is atomic because the queue runs its jobs on a thread of its own.
  void Execute() override { ++m_runs; }
  int GetResult() override { return 0; }
  std::wstring GetResultMessage() override { return {}; }

 private:
  std::atomic<int>& m_runs;
};

TEST(AsyncWorker, FailedStartIsNotRetriedAndQueuesNothing) {
  std::atomic<int> runs{0};
  {
    CAsyncWorker queue;
    // A queue number of 0 means that nothing was queued; real numbers start at 1.
    EXPECT_EQ(queue.Add(std::make_shared<CCountingWorker>(runs)), 0) << "not started";
    // Only the next initialisation is made to fail. The second Start fails as well, which shows
    // that the queue remembers the failure and does not try again.
    platform::FailNextCoInitializeForTest(E_OUTOFMEMORY);
    EXPECT_FALSE(queue.Start());
    EXPECT_FALSE(queue.Start());
    EXPECT_EQ(queue.Add(std::make_shared<CCountingWorker>(runs)), 0);
  }
  {
    CAsyncWorker queue;
    ASSERT_TRUE(queue.Start());
    for (int id = 1; id <= 50; ++id) EXPECT_EQ(queue.Add(std::make_shared<CCountingWorker>(runs)), id);
  }
  // The second queue has been destroyed by now, so the count is final. Exactly 50 also shows that
  // the two workers refused by the first queue never ran.
  EXPECT_EQ(runs, 50) << "the release waits for every job";
}

}  // namespace

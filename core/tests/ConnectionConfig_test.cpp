/*
 * Checks that the network and retry configurations keep their settings as named values in a
 * CKeyValueList. Constructors fill the list, setters replace or add a key, and getters look the
 * key up again. A required key that is absent raises a logic error, while the optional flags read
 * false. Copies must own their list, and equality must follow the stored values. The tests look at
 * the list directly as well as through the getters, so the key names themselves are part of what
 * is checked.
 */
#include "KestraLib/Exception.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/RetryConfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

using namespace KestraLib;

namespace {

// Collects the key names into a sorted set, so comparisons ignore the order of the list and show
// both missing and surplus keys.
std::set<std::wstring> Keys(const CKeyValueList& list) {
  std::set<std::wstring> keys;
  list.GetKeys(keys);
  return keys;
}

// Runs one getter and expects the logic error for an absent key. The message is the key name plus
// the location tag, so reading Port must give "Port(Keui-32)". String and integer getters are held
// to the same revision and line.
void ExpectMissingKey(const std::function<void()>& read, const std::wstring& key) {
  try {
    read();
    ADD_FAILURE() << "no error for the absent key";
  } catch (const CException_LogicError& e) {
    EXPECT_EQ(std::wstring(e.GetWideMessage()), key + L"(Keui-32)");
    EXPECT_STREQ(e.GetRevision(), "$Rev: 1966 $");
    EXPECT_EQ(e.GetLine(), 32);
  }
}

// The exact key set that both value-taking constructors must produce. Optional keys, such as those
// for the camera agent and the disable flags, are not in it, because their absence has a meaning
// of its own.
const std::set<std::wstring> kThirteenKeys = {
    L"Server",       L"Port",          L"User",           L"Password",
    L"UDPStartPort", L"UDPEndPort",    L"BufSize",        L"Timeout",
    L"RecvIntervalTime", L"RtpKeepBufSize", L"ThresholdCameraClockChange", L"ThresholdPCClockChange",
    L"ThresholdNonCommunication",
};

TEST(NetworkConfig, ShortConstructorSetsTheDefaults) {
  // The second configuration has empty texts and port -1, which shows that the defaults do not
  // depend on the connection values and that such values are accepted.
  for (const CNetworkConfig& config : {CNetworkConfig(L"cam", 80, L"admin", L"secret"), CNetworkConfig(L"", -1, L"", L"")}) {
    EXPECT_EQ(Keys(config.GetKeyValueList()), kThirteenKeys);
    EXPECT_EQ(config.GetUDPStartPort(), 15000);
    EXPECT_EQ(config.GetUDPEndPort(), 25000);
    EXPECT_EQ(config.GetBufSize(), 262144);
    EXPECT_EQ(config.GetTimeout(), 20);
    EXPECT_EQ(config.GetRecvIntervalTime(), 0);
    EXPECT_EQ(config.GetRtpKeepBufSize(), 10485760);
    EXPECT_EQ(config.GetThresholdCameraClockChange(), 30);
    EXPECT_EQ(config.GetThresholdPCClockChange(), 30);
    EXPECT_EQ(config.GetThresholdNonCommunication(), 30);
  }
  const CNetworkConfig config(L"192.0.2.7", 8080, L"admin", L"secret");
  EXPECT_EQ(config.GetServer(), L"192.0.2.7");
  EXPECT_EQ(config.GetPort(), 8080);
  EXPECT_EQ(config.GetUser(), L"admin");
  EXPECT_EQ(config.GetPassword(), L"secret");
}

TEST(NetworkConfig, LongConstructorStoresEveryValueGiven) {
  // The order of the integers after the password is start port, end port, buffer size, timeout,
  // then the camera, PC and non-communication thresholds. Distinct numbers make a swapped pair
  // visible.
  CNetworkConfig config(L"cam", 554, L"u", L"p", 40000, 39999, 1024, -5, 11, 12, 13);
  EXPECT_EQ(Keys(config.GetKeyValueList()), kThirteenKeys);
  EXPECT_EQ(config.GetUDPStartPort(), 40000);
  EXPECT_EQ(config.GetUDPEndPort(), 39999);  // no range check
  EXPECT_EQ(config.GetBufSize(), 1024);
  // A negative timeout is stored as given.
  EXPECT_EQ(config.GetTimeout(), -5);
  EXPECT_EQ(config.GetThresholdCameraClockChange(), 11);
  EXPECT_EQ(config.GetThresholdPCClockChange(), 12);
  EXPECT_EQ(config.GetThresholdNonCommunication(), 13);
  // The long constructor has no parameter for the receive interval or the RTP buffer size, so
  // these two keep the same defaults as in the short one.
  EXPECT_EQ(config.GetRecvIntervalTime(), 0);
  EXPECT_EQ(config.GetRtpKeepBufSize(), 10485760);
  config.SetRecvIntervalTime(40);
  EXPECT_EQ(config.GetRecvIntervalTime(), 40);
}

TEST(NetworkConfig, EverySetterChangesItsOwnKey) {
  // Pairs a key name with the member functions that should write and read it, so one loop can
  // cover the integer settings.
  struct Case {
    const wchar_t* key;
    void (CNetworkConfig::*set)(int);
    int (CNetworkConfig::*get)() const;
  };
  const Case cases[] = {
      {L"UDPStartPort", &CNetworkConfig::SetUDPStartPort, &CNetworkConfig::GetUDPStartPort},
      {L"UDPEndPort", &CNetworkConfig::SetUDPEndPort, &CNetworkConfig::GetUDPEndPort},
      {L"BufSize", &CNetworkConfig::SetBufSize, &CNetworkConfig::GetBufSize},
      {L"Timeout", &CNetworkConfig::SetTimeout, &CNetworkConfig::GetTimeout},
      {L"RecvIntervalTime", &CNetworkConfig::SetRecvIntervalTime, &CNetworkConfig::GetRecvIntervalTime},
      {L"RtpKeepBufSize", &CNetworkConfig::SetRtpKeepBufSize, &CNetworkConfig::GetRtpKeepBufSize},
      {L"ThresholdCameraClockChange", &CNetworkConfig::SetThresholdCameraClockChange,
       &CNetworkConfig::GetThresholdCameraClockChange},
      {L"ThresholdPCClockChange", &CNetworkConfig::SetThresholdPCClockChange,
       &CNetworkConfig::GetThresholdPCClockChange},
      {L"ThresholdNonCommunication", &CNetworkConfig::SetThresholdNonCommunication,
       &CNetworkConfig::GetThresholdNonCommunication},
  };
  const CNetworkConfig original(L"cam", 80, L"u", L"p");
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so a change made by an earlier case cannot hide an error
    // in a later one.
    CNetworkConfig changed(original);
    (changed.*c.set)(77777);
    EXPECT_EQ((changed.*c.get)(), 77777) << c.key;
    // Reading by key name is needed as well: a setter and getter that shared the same wrong key
    // would still pass the round trip above.
    EXPECT_EQ(changed.GetKeyValueList().GetInt(c.key), 77777);
    // The setter must overwrite the existing entry, not add a second name.
    EXPECT_EQ(Keys(changed.GetKeyValueList()), kThirteenKeys);
    EXPECT_FALSE(changed == original) << c.key;  // one threshold or size apart: unequal
    EXPECT_NE((original.*c.get)(), 77777);      // the copy was deep

    CNetworkConfig empty;
    (empty.*c.set)(1);  // a setter on an empty configuration adds just its key
    EXPECT_EQ(Keys(empty.GetKeyValueList()), std::set<std::wstring>{c.key});
  }
  EXPECT_TRUE(CNetworkConfig(L"cam", 80, L"u", L"p") == original);
  EXPECT_FALSE(CNetworkConfig(L"cam", 80, L"u", L"q") == original);
}

TEST(NetworkConfig, CameraAgent) {
  // Both constructors are tried, since neither may leave agent keys behind.
  for (CNetworkConfig config :
       {CNetworkConfig(L"cam", 80, L"u", L"p"), CNetworkConfig(L"cam", 80, L"u", L"p", 1, 2, 3, 4, 5, 6, 7)}) {
    // The connect flag is readable before it is set, but the four agent details are not. Callers
    // must therefore test the flag before asking for the details.
    EXPECT_FALSE(config.IsConnectCameraAgent());
    ExpectMissingKey([&] { config.GetCameraAgentServer(); }, L"CameraAgentServer");
    ExpectMissingKey([&] { config.GetCameraAgentPort(); }, L"CameraAgentPort");
    ExpectMissingKey([&] { config.GetCameraAgentRegistrationKey(); }, L"CameraAgentRegistrationKey");
    ExpectMissingKey([&] { config.GetAgentManagerCameraId(); }, L"AgentManagerCameraId");

    config.SetCameraAgent(L"agent.example", 9000, L"key-1", 42);
    EXPECT_TRUE(config.IsConnectCameraAgent());
    EXPECT_EQ(config.GetCameraAgentServer(), L"agent.example");
    EXPECT_EQ(config.GetCameraAgentPort(), 9000);
    EXPECT_EQ(config.GetCameraAgentRegistrationKey(), L"key-1");
    EXPECT_EQ(config.GetAgentManagerCameraId(), 42);
    EXPECT_TRUE(config.GetKeyValueList().GetBool(L"ConnectCameraAgent"));
    // The 13 basic keys plus the flag and the four agent details make 18.
    EXPECT_EQ(Keys(config.GetKeyValueList()).size(), 18u);
  }
}

TEST(NetworkConfig, DisableFlagsReadFalseUntilSet) {
  CNetworkConfig config(L"cam", 80, L"u", L"p");
  EXPECT_FALSE(config.GetDisableResolution());
  EXPECT_FALSE(config.GetDisableFps());
  EXPECT_FALSE(config.GetDisableQuality());
  config.SetDisable(false, true, false);
  EXPECT_FALSE(config.GetDisableResolution());
  EXPECT_TRUE(config.GetDisableFps());
  EXPECT_FALSE(config.GetDisableQuality());
  // SetDisable writes all three flags, even those that are false: 13 + 3 = 16 keys.
  EXPECT_EQ(Keys(config.GetKeyValueList()).size(), 16u);
  // Inverting every flag shows that a second call also turns a set flag back off.
  config.SetDisable(true, false, true);
  EXPECT_TRUE(config.GetDisableResolution());
  EXPECT_FALSE(config.GetDisableFps());
  EXPECT_TRUE(config.GetDisableQuality());
}

// Default construction adds no defaults at all, so a required getter throws where the short
// constructor would have supplied a value. Optional flags still read false, and two empty
// configurations are equal.
TEST(NetworkConfig, EmptyConfigurationFailsEveryRequiredGetter) {
  const CNetworkConfig empty;
  EXPECT_TRUE(empty.GetKeyValueList().IsEmpty());
  ExpectMissingKey([&] { empty.GetServer(); }, L"Server");
  ExpectMissingKey([&] { empty.GetPort(); }, L"Port");
  ExpectMissingKey([&] { empty.GetPassword(); }, L"Password");
  ExpectMissingKey([&] { empty.GetTimeout(); }, L"Timeout");
  ExpectMissingKey([&] { empty.GetThresholdNonCommunication(); }, L"ThresholdNonCommunication");
  EXPECT_FALSE(empty.IsConnectCameraAgent());
  EXPECT_FALSE(empty.GetDisableQuality());
  EXPECT_TRUE(empty == CNetworkConfig());
}

TEST(NetworkConfig, AssignmentCopiesDeeply) {
  CNetworkConfig target;
  {
    CNetworkConfig source(L"cam", 80, L"u", L"p");
    source.SetCameraAgent(L"a", 1, L"k", 2);
    target = source;
    // Changed after the assignment and then destroyed, so the target passes only if it has its own
    // list, with the timeout still 20.
    source.SetTimeout(99);
  }
  EXPECT_EQ(target.GetTimeout(), 20);
  EXPECT_TRUE(target.IsConnectCameraAgent());
  CNetworkConfig& self = target;
  // Self-assignment must not clear the list before copying from it. The reference keeps the
  // compiler from warning about a plain self-assignment.
  target = self;
  EXPECT_EQ(target.GetServer(), L"cam");
}

TEST(RetryConfig, ValidityModeAndEquality) {
  const CRetryConfig unlimited(CRetryConfig::RetryMode_Unlimited, 3, 10);
  EXPECT_TRUE(unlimited.IsValid());
  EXPECT_EQ(unlimited.GetMode(), 0);
  // The number of times is kept and readable in unlimited mode too.
  EXPECT_EQ(unlimited.GetTimes(), 3);
  EXPECT_EQ(unlimited.GetInterval(), 10);
  EXPECT_EQ(Keys(unlimited.GetKeyValueList()), (std::set<std::wstring>{L"Mode", L"Times", L"Interval"}));

  const CRetryConfig other(static_cast<CRetryConfig::enRetryMode>(7), 3, 10);
  EXPECT_EQ(other.GetMode(), 7);  // any value other than 0 is a limited mode, kept as given
  EXPECT_FALSE(other == unlimited);
  EXPECT_TRUE(CRetryConfig(CRetryConfig::RetryMode_Unlimited, 3, 10) == unlimited);

  const CRetryConfig empty;
  // Validity separates an empty configuration from a filled one; the getters of an empty one
  // throw.
  EXPECT_FALSE(empty.IsValid());
  ExpectMissingKey([&] { empty.GetMode(); }, L"Mode");
  ExpectMissingKey([&] { empty.GetTimes(); }, L"Times");
  ExpectMissingKey([&] { empty.GetInterval(); }, L"Interval");
  EXPECT_TRUE(empty == CRetryConfig());
  EXPECT_FALSE(empty == unlimited);

  CRetryConfig copy(unlimited);
  EXPECT_TRUE(copy == unlimited);
  // Assigning an empty configuration replaces the old values and does not merge with them. The
  // source of the first copy must stay valid.
  copy = empty;
  EXPECT_FALSE(copy.IsValid());
  EXPECT_TRUE(unlimited.IsValid());
}

}  // namespace

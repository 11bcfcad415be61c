/*
 * Holds the settings of a network connection as named entries in a CKeyValueList instead of
 * separate fields. The constructors fill the list, the setters overwrite single entries, and the
 * getters read them back under the same key constants. Two groups are not written at construction:
 * the camera agent settings, which arrive together through SetCameraAgent, and the disable flags,
 * which read as false until SetDisable stores them. Copying, assigning and comparing act on the
 * whole list, so no setting has to be named there. Values are stored as given, with no range check
 * in this code.
 */
#include "KestraLib/NetworkConfig.h"

#include "KestraLib/KeyValueList.h"

namespace KestraLib {
namespace {

// The writer and the reader of a setting must use the same constant, as the text is what finds the
// entry. A new setting needs a text of its own: a repeated one would make two settings share an
// entry.
constexpr const wchar_t kServer[] = L"Server";
constexpr const wchar_t kPort[] = L"Port";
constexpr const wchar_t kUser[] = L"User";
constexpr const wchar_t kPassword[] = L"Password";
constexpr const wchar_t kUDPStartPort[] = L"UDPStartPort";
constexpr const wchar_t kUDPEndPort[] = L"UDPEndPort";
constexpr const wchar_t kBufSize[] = L"BufSize";
constexpr const wchar_t kTimeout[] = L"Timeout";
constexpr const wchar_t kRecvIntervalTime[] = L"RecvIntervalTime";
constexpr const wchar_t kRtpKeepBufSize[] = L"RtpKeepBufSize";
constexpr const wchar_t kThresholdCameraClockChange[] = L"ThresholdCameraClockChange";
constexpr const wchar_t kThresholdPCClockChange[] = L"ThresholdPCClockChange";
constexpr const wchar_t kThresholdNonCommunication[] = L"ThresholdNonCommunication";
constexpr const wchar_t kCameraAgentServer[] = L"CameraAgentServer";
constexpr const wchar_t kCameraAgentPort[] = L"CameraAgentPort";
constexpr const wchar_t kCameraAgentRegistrationKey[] = L"CameraAgentRegistrationKey";
constexpr const wchar_t kAgentManagerCameraId[] = L"AgentManagerCameraId";
constexpr const wchar_t kConnectCameraAgent[] = L"ConnectCameraAgent";
constexpr const wchar_t kDisableResolution[] = L"DisableResolution";
constexpr const wchar_t kDisableFps[] = L"DisableFps";
constexpr const wchar_t kDisableQuality[] = L"DisableQuality";

// Neither value is a constructor parameter, so an object built with a server starts with these
// two, and another value has to come through the setters.
constexpr int kDefaultRecvIntervalTime = 0;
constexpr int kDefaultRtpKeepBufSize = 10485760;

}  // namespace

// Leaves the list empty but allocated: getters, setters and the comparison dereference m_list
// without a test, so no constructor may leave it null.
CNetworkConfig::CNetworkConfig() : m_list(std::make_unique<CKeyValueList>()) {}

// Delegates with fixed defaults: UDP ports 15000 to 25000, a buffer size of 262144, a timeout of
// 20, and 30 for each of the three thresholds. The numbers are matched by position, and as all are
// int the compiler would not notice two of them swapped.
CNetworkConfig::CNetworkConfig(const std::wstring& server, int port, const std::wstring& user,
                               const std::wstring& password)
    : CNetworkConfig(server, port, user, password, 15000, 25000, 262144, 20, 30, 30, 30) {}

CNetworkConfig::CNetworkConfig(const std::wstring& server, int port, const std::wstring& user,
                               const std::wstring& password, int udpStartPort, int udpEndPort, int bufSize,
                               int timeout, int thresholdCameraClockChange, int thresholdPCClockChange,
                               int thresholdNonCommunication)
    : m_list(std::make_unique<CKeyValueList>()) {
  m_list->SetString(kServer, server);
  m_list->SetInt(kPort, port);
  m_list->SetString(kUser, user);
  m_list->SetString(kPassword, password);
  m_list->SetInt(kUDPStartPort, udpStartPort);
  m_list->SetInt(kUDPEndPort, udpEndPort);
  m_list->SetInt(kBufSize, bufSize);
  m_list->SetInt(kTimeout, timeout);
  m_list->SetInt(kRecvIntervalTime, kDefaultRecvIntervalTime);
  m_list->SetInt(kRtpKeepBufSize, kDefaultRtpKeepBufSize);
  m_list->SetInt(kThresholdCameraClockChange, thresholdCameraClockChange);
  m_list->SetInt(kThresholdPCClockChange, thresholdPCClockChange);
  m_list->SetInt(kThresholdNonCommunication, thresholdNonCommunication);
}

// Copies the list itself, not the pointer, so a later setter call on one object does not show in
// the other.
CNetworkConfig::CNetworkConfig(const CNetworkConfig& other)
    : m_list(std::make_unique<CKeyValueList>(*other.m_list)) {}

CNetworkConfig& CNetworkConfig::operator=(const CNetworkConfig& other) {
  // The list object stays and only its content is replaced, so m_list remains non-null.
  if (&other != this) *m_list = *other.m_list;
  return *this;
}

// Defaulted here because unique_ptr needs the complete CKeyValueList to delete it, and this file
// includes that type.
CNetworkConfig::~CNetworkConfig() = default;

bool CNetworkConfig::operator==(const CNetworkConfig& other) const { return *m_list == *other.m_list; }

std::wstring CNetworkConfig::GetServer() const { return m_list->GetString(kServer); }
int CNetworkConfig::GetPort() const { return m_list->GetInt(kPort); }
std::wstring CNetworkConfig::GetUser() const { return m_list->GetString(kUser); }
std::wstring CNetworkConfig::GetPassword() const { return m_list->GetString(kPassword); }

int CNetworkConfig::GetUDPStartPort() const { return m_list->GetInt(kUDPStartPort); }
void CNetworkConfig::SetUDPStartPort(int value) { m_list->SetInt(kUDPStartPort, value); }
int CNetworkConfig::GetUDPEndPort() const { return m_list->GetInt(kUDPEndPort); }
void CNetworkConfig::SetUDPEndPort(int value) { m_list->SetInt(kUDPEndPort, value); }
int CNetworkConfig::GetBufSize() const { return m_list->GetInt(kBufSize); }
void CNetworkConfig::SetBufSize(int value) { m_list->SetInt(kBufSize, value); }
int CNetworkConfig::GetTimeout() const { return m_list->GetInt(kTimeout); }
void CNetworkConfig::SetTimeout(int value) { m_list->SetInt(kTimeout, value); }
int CNetworkConfig::GetRecvIntervalTime() const { return m_list->GetInt(kRecvIntervalTime); }
void CNetworkConfig::SetRecvIntervalTime(int value) { m_list->SetInt(kRecvIntervalTime, value); }
int CNetworkConfig::GetRtpKeepBufSize() const { return m_list->GetInt(kRtpKeepBufSize); }
void CNetworkConfig::SetRtpKeepBufSize(int value) { m_list->SetInt(kRtpKeepBufSize, value); }
int CNetworkConfig::GetThresholdCameraClockChange() const { return m_list->GetInt(kThresholdCameraClockChange); }
void CNetworkConfig::SetThresholdCameraClockChange(int value) { m_list->SetInt(kThresholdCameraClockChange, value); }
int CNetworkConfig::GetThresholdPCClockChange() const { return m_list->GetInt(kThresholdPCClockChange); }
void CNetworkConfig::SetThresholdPCClockChange(int value) { m_list->SetInt(kThresholdPCClockChange, value); }
int CNetworkConfig::GetThresholdNonCommunication() const { return m_list->GetInt(kThresholdNonCommunication); }
void CNetworkConfig::SetThresholdNonCommunication(int value) { m_list->SetInt(kThresholdNonCommunication, value); }

// Stores the agent values and turns the agent connection on in one call; no setter here changes
// one of them alone or switches the connection off again.
void CNetworkConfig::SetCameraAgent(const std::wstring& agentServer, int agentPort,
                                    const std::wstring& registrationKey, int agentManagerCameraId) {
  m_list->SetString(kCameraAgentServer, agentServer);
  m_list->SetInt(kCameraAgentPort, agentPort);
  m_list->SetString(kCameraAgentRegistrationKey, registrationKey);
  m_list->SetInt(kAgentManagerCameraId, agentManagerCameraId);
  // Written last, so if storing an earlier value throws on a fresh object, IsConnectCameraAgent
  // does not yet answer true.
  m_list->SetBool(kConnectCameraAgent, true);
}

// Asks whether the entry exists, not what it holds: false stored under this key would still answer
// true. SetCameraAgent is the one place here that writes it.
bool CNetworkConfig::IsConnectCameraAgent() const { return m_list->Contains(kConnectCameraAgent); }
std::wstring CNetworkConfig::GetCameraAgentServer() const { return m_list->GetString(kCameraAgentServer); }
int CNetworkConfig::GetCameraAgentPort() const { return m_list->GetInt(kCameraAgentPort); }
std::wstring CNetworkConfig::GetCameraAgentRegistrationKey() const {
  return m_list->GetString(kCameraAgentRegistrationKey);
}
int CNetworkConfig::GetAgentManagerCameraId() const { return m_list->GetInt(kAgentManagerCameraId); }

// Replaces all three flags together, so changing one means passing the current values of the
// others, as in SetDisable(true, GetDisableFps(), GetDisableQuality()).
void CNetworkConfig::SetDisable(bool disableResolution, bool disableFps, bool disableQuality) {
  m_list->SetBool(kDisableResolution, disableResolution);
  m_list->SetBool(kDisableFps, disableFps);
  m_list->SetBool(kDisableQuality, disableQuality);
}

// The fallback covers objects on which SetDisable was never called, as no constructor writes these
// keys.
bool CNetworkConfig::GetDisableResolution() const { return m_list->GetBoolOr(kDisableResolution, false); }
bool CNetworkConfig::GetDisableFps() const { return m_list->GetBoolOr(kDisableFps, false); }
bool CNetworkConfig::GetDisableQuality() const { return m_list->GetBoolOr(kDisableQuality, false); }

}  // namespace KestraLib

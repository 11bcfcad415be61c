// How a plug-in reaches a camera: server, port and credentials, the local UDP port range, buffer
// sizes, the communication time-out, the thresholds of the clock and silence watches, the
// camera-agent settings and three flags that disable the resolution, frame-rate and quality
// settings. The configuration owns one key-value list, is empty when default-constructed,
// copies deeply and compares by its list. Values are stored as given, without range checks.
#pragma once

#include <memory>
#include <string>

namespace KestraLib {

class CKeyValueList;

class CNetworkConfig {
 public:
  CNetworkConfig();
  // The four values, then the defaults: UDP ports 15000 to 25000, buffer 262144 bytes, time-out
  // 20 s, receive interval 0, RTP keep buffer 10485760 bytes, the three thresholds 30 s.
  CNetworkConfig(const std::wstring& server, int port, const std::wstring& user, const std::wstring& password);
  // Every value given but the receive interval (0) and the RTP keep buffer (10485760).
  CNetworkConfig(const std::wstring& server, int port, const std::wstring& user, const std::wstring& password,
                 int udpStartPort, int udpEndPort, int bufSize, int timeout, int thresholdCameraClockChange,
                 int thresholdPCClockChange, int thresholdNonCommunication);
  CNetworkConfig(const CNetworkConfig& other);
  CNetworkConfig& operator=(const CNetworkConfig& other);
  ~CNetworkConfig();

  bool operator==(const CNetworkConfig& other) const;
  bool operator!=(const CNetworkConfig& other) const { return !(*this == other); }

  // Getters of absent keys throw the list's missing-key error.
  std::wstring GetServer() const;
  int GetPort() const;
  std::wstring GetUser() const;
  std::wstring GetPassword() const;

  int GetUDPStartPort() const;
  void SetUDPStartPort(int value);
  int GetUDPEndPort() const;
  void SetUDPEndPort(int value);
  int GetBufSize() const;  // bytes
  void SetBufSize(int value);
  int GetTimeout() const;  // seconds
  void SetTimeout(int value);
  int GetRecvIntervalTime() const;
  void SetRecvIntervalTime(int value);
  int GetRtpKeepBufSize() const;  // bytes
  void SetRtpKeepBufSize(int value);
  int GetThresholdCameraClockChange() const;  // seconds
  void SetThresholdCameraClockChange(int value);
  int GetThresholdPCClockChange() const;  // seconds
  void SetThresholdPCClockChange(int value);
  int GetThresholdNonCommunication() const;  // seconds
  void SetThresholdNonCommunication(int value);

  // Reaching the camera through a camera agent: sets the four agent keys and marks the
  // configuration as connecting through the agent.
  void SetCameraAgent(const std::wstring& agentServer, int agentPort, const std::wstring& registrationKey,
                      int agentManagerCameraId);
  bool IsConnectCameraAgent() const;  // never throws
  std::wstring GetCameraAgentServer() const;
  int GetCameraAgentPort() const;
  std::wstring GetCameraAgentRegistrationKey() const;
  int GetAgentManagerCameraId() const;

  void SetDisable(bool disableResolution, bool disableFps, bool disableQuality);
  // False when not set.
  bool GetDisableResolution() const;
  bool GetDisableFps() const;
  bool GetDisableQuality() const;

  const CKeyValueList& GetKeyValueList() const { return *m_list; }

 private:
  std::unique_ptr<CKeyValueList> m_list;  // never null
};

}  // namespace KestraLib

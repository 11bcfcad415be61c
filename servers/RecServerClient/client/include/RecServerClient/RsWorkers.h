// The ten request workers of the recording-server client. Each keeps its own arguments (copied
// in by its constructor, in the order of the wire fields), a result code and a result message.
// The six sending workers log in, send their operation with their time-out and keep the
// answer's returnCode and returnMessage (29998 and UI text 105072 for any failure); the four
// status workers do nothing when run.
#pragma once

#include <cstdint>
#include <string>

#include "RecServerClient/AgentService.h"
#include "RecServerClient/CWorkerBase.h"
#include "RecServerClient/CredentialEncryption.h"
#include "RecServerClient/EsCameraService.h"
#include "RecServerClient/EsRecScheduleService.h"
#include "RecServerClient/EsSyncService.h"

// The result part shared by every worker.
class CRequestWorker : public IWorker, public CWorkerBase {
 public:
  int GetResult() override { return m_nResult; }
  std::wstring GetResultMessage() override { return m_strResultMessage; }

 protected:
  // Steps of every sending worker: login (its result becomes the worker's on failure), the
  // proxy for the service path with the worker's time-out, the session key into the request,
  // the call, and the answer's code and message (or the transport failure). prepare fills what
  // the request needs after the login (the camera workers' encrypted credentials).
  struct NoPreparation {
    template <class In>
    void operator()(In&) const {}
  };
  template <class Proxy, class In, class Out, class Prepare = NoPreparation>
  bool Send(const wchar_t* servicePath, In& in, HRESULT (Proxy::*call)(const In&, Out&), Out& out,
            Prepare prepare = {}) {
    if (RsSessionLogin() != 1) {
      m_nResult = m_nLoginResult;
      m_strResultMessage = m_strLoginResultMessage;
      return false;
    }
    prepare(in);
    Proxy proxy;
    proxy.SetUrl(Address(servicePath));
    proxy.SetTimeout(m_nTimeout);
    in.sessionKey = m_strSessionKey;
    if (FAILED((proxy.*call)(in, out))) {
      m_nResult = RsSoap::kTransportFailure;
      m_strResultMessage = TransportFailureMessage();
      return false;
    }
    m_nResult = out.returnCode;
    m_strResultMessage = out.returnMessage.value_or(L"");
    return true;
  }

  int m_nResult = 0;
  std::wstring m_strResultMessage;
};

class CEsCancelEnterpriseWorker : public CRequestWorker {
 public:
  CEsCancelEnterpriseWorker(int rsServerId, int syncRsFlag);
  void Execute() override;

 private:
  kesEsSyncService::EsCancelEnterprise_In m_in;
};

// The camera fields go as given, except userId and password: the camera's clear user and
// password are encrypted when the request runs (nil without the encryption component).
class CEsInsertCameraInfoWorker : public CRequestWorker {
 public:
  CEsInsertCameraInfoWorker(const kesEsCameraService::EsInsertCameraInfo_In& fields, std::wstring cameraUser,
                            std::wstring cameraPassword);
  void Execute() override;
  const kesEsCameraService::EsInsertCameraInfo_In& Fields() const { return m_in; }

 private:
  kesEsCameraService::EsInsertCameraInfo_In m_in;
  std::wstring m_strCameraUser;
  std::wstring m_strCameraPassword;
};

class CEsUpdateCameraInfoWorker : public CRequestWorker {
 public:
  CEsUpdateCameraInfoWorker(const kesEsCameraService::EsUpdateCameraInfo_In& fields, std::wstring cameraUser,
                            std::wstring cameraPassword);
  void Execute() override;
  const kesEsCameraService::EsUpdateCameraInfo_In& Fields() const { return m_in; }

 private:
  kesEsCameraService::EsUpdateCameraInfo_In m_in;
  std::wstring m_strCameraUser;
  std::wstring m_strCameraPassword;
};

class CEsDeleteCameraInfoWorker : public CRequestWorker {
 public:
  CEsDeleteCameraInfoWorker(int rsServerId, int cameraId);
  void Execute() override;

 private:
  kesEsCameraService::EsDeleteCameraInfo_In m_in;
};

class CEsUpdateScheduleWorker : public CRequestWorker {
 public:
  CEsUpdateScheduleWorker(int rsServerId, const std::wstring& cameraIds, const std::wstring& basicRecScheduleWeekly,
                          const std::wstring& eventRecScheduleWeekly);
  void Execute() override;

 private:
  kesEsRecScheduleService::EsUpdateScheduleWeekly_In m_in;
};

class CGetAmCameraIdWorker : public CRequestWorker {
 public:
  CGetAmCameraIdWorker(int serverId, int cameraId);
  void Execute() override;
  // The agent-manager camera id of the answer, widened with its sign; 0 until answered.
  std::int64_t GetAmCameraId() const { return m_nAmCameraId; }

 private:
  KesAgentService::getAmCameraId_In m_in;
  std::int64_t m_nAmCameraId = 0;
};

// The status workers keep their arguments and do nothing when run: no login, no call,
// result 0 and an empty message.
class CEsSetEventTimeWorker : public CRequestWorker {
 public:
  CEsSetEventTimeWorker(int rsServerId, int cameraId, std::wstring eventTime, std::wstring cameraTime)
      : m_nRsServerId(rsServerId), m_nCameraId(cameraId), m_strEventTime(std::move(eventTime)),
        m_strCameraTime(std::move(cameraTime)) {}
  void Execute() override {}

 private:
  int m_nRsServerId;
  int m_nCameraId;
  std::wstring m_strEventTime;
  std::wstring m_strCameraTime;
};

class CEsSetServiceStatusWorker : public CRequestWorker {
 public:
  CEsSetServiceStatusWorker(int rsServerId, std::wstring serviceName, int status)
      : m_nRsServerId(rsServerId), m_strServiceName(std::move(serviceName)), m_nStatus(status) {}
  void Execute() override {}

 private:
  int m_nRsServerId;
  std::wstring m_strServiceName;
  int m_nStatus;
};

class CEsSetCameraAliveWorker : public CRequestWorker {
 public:
  CEsSetCameraAliveWorker(int rsServerId, int cameraId, int alive)
      : m_nRsServerId(rsServerId), m_nCameraId(cameraId), m_nAlive(alive) {}
  void Execute() override {}

 private:
  int m_nRsServerId;
  int m_nCameraId;
  int m_nAlive;
};

class CEsSetRsFullDataStoreWorker : public CRequestWorker {
 public:
  CEsSetRsFullDataStoreWorker(int rsServerId, std::wstring path, int needFreeMByte, int totalMByte, int freeMByte)
      : m_nRsServerId(rsServerId), m_strPath(std::move(path)), m_nNeedFreeMByte(needFreeMByte),
        m_nTotalMByte(totalMByte), m_nFreeMByte(freeMByte) {}
  void Execute() override {}

 private:
  int m_nRsServerId;
  std::wstring m_strPath;
  int m_nNeedFreeMByte;
  int m_nTotalMByte;
  int m_nFreeMByte;
};

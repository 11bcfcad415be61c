/*
 * Fills in the concrete workers: constructors store the wire fields and a time-out, and Execute
 * names the service path, the proxy call and the answer type for Send. Send does the login, the
 * call and the storing of the result, so the Execute methods hold only what differs between
 * operations. The camera insert and update workers also pass a step that encrypts credentials
 * after the login.
 */
#include "RecServerClient/RsWorkers.h"

namespace {

// Milliseconds, as SetTimeout takes them: 20 seconds here and 180 seconds for the long one.
constexpr unsigned kShortTimeout = 20000;
constexpr unsigned kLongTimeout = 180000;

// The camera's credentials as the encryption component gives them (nil without it).
template <class In>
void EncryptCameraCredentials(In& in, const std::wstring& user, const std::wstring& password) {
  RsSoap::CCredentialEncryptor encryptor;
  if (encryptor.Create()) {
    in.userId = encryptor.Encrypt(user);
    in.password = encryptor.Encrypt(password);
  } else {
    // The caller's structure may already hold values in these fields; resetting them keeps those
    // off the wire.
    in.userId.reset();
    in.password.reset();
  }
}

}  // namespace

CEsCancelEnterpriseWorker::CEsCancelEnterpriseWorker(int rsServerId, int syncRsFlag) {
  m_in.rsServerId = rsServerId;
  m_in.syncRsFlag = syncRsFlag;
  m_nTimeout = kShortTimeout;
}

void CEsCancelEnterpriseWorker::Execute() {
  kesEsSyncService::EsCancelEnterprise_Out out;
  // Send writes the session key into m_in itself and copies code and message out of the local
  // answer before it goes.
  Send(L"/sync/esSync.php", m_in, &kesEsSyncService::CEsSyncT::esCancelEnterprise, out);
}

CEsInsertCameraInfoWorker::CEsInsertCameraInfoWorker(const kesEsCameraService::EsInsertCameraInfo_In& fields,
                                                     std::wstring cameraUser, std::wstring cameraPassword)
    : m_in(fields), m_strCameraUser(std::move(cameraUser)), m_strCameraPassword(std::move(cameraPassword)) {
  m_nTimeout = kShortTimeout;
}

void CEsInsertCameraInfoWorker::Execute() {
  // Works on a copy, so the encrypted credentials and the session key never reach m_in, which
  // Fields() shows to callers.
  kesEsCameraService::EsInsertCameraInfo_In in = m_in;
  kesEsCameraService::EsInsertCameraInfo_Out out;
  // The lambda runs inside Send and only after a successful login, so a failed login encrypts no
  // camera credentials.
  Send(L"/camera/escamera.php", in, &kesEsCameraService::CEsCameraT::esInsertCameraInfo, out,
       [this](auto& fields) { EncryptCameraCredentials(fields, m_strCameraUser, m_strCameraPassword); });
}

CEsUpdateCameraInfoWorker::CEsUpdateCameraInfoWorker(const kesEsCameraService::EsUpdateCameraInfo_In& fields,
                                                     std::wstring cameraUser, std::wstring cameraPassword)
    : m_in(fields), m_strCameraUser(std::move(cameraUser)), m_strCameraPassword(std::move(cameraPassword)) {
  m_nTimeout = kShortTimeout;
}

void CEsUpdateCameraInfoWorker::Execute() {
  // A copy for the same reason as in the insert worker: m_in keeps the fields as given.
  kesEsCameraService::EsUpdateCameraInfo_In in = m_in;
  kesEsCameraService::EsUpdateCameraInfo_Out out;
  Send(L"/camera/escamera.php", in, &kesEsCameraService::CEsCameraT::esUpdateCameraInfo, out,
       [this](auto& fields) { EncryptCameraCredentials(fields, m_strCameraUser, m_strCameraPassword); });
}

CEsDeleteCameraInfoWorker::CEsDeleteCameraInfoWorker(int rsServerId, int cameraId) {
  m_in.rsServerId = rsServerId;
  m_in.cameraId = cameraId;
  m_nTimeout = kShortTimeout;
}

void CEsDeleteCameraInfoWorker::Execute() {
  kesEsCameraService::EsDeleteCameraInfo_Out out;
  Send(L"/camera/escamera.php", m_in, &kesEsCameraService::CEsCameraT::esDeleteCameraInfo, out);
}

CEsUpdateScheduleWorker::CEsUpdateScheduleWorker(int rsServerId, const std::wstring& cameraIds,
                                                 const std::wstring& basicRecScheduleWeekly,
                                                 const std::wstring& eventRecScheduleWeekly) {
  m_in.rsServerId = rsServerId;
  m_in.cameraIds = cameraIds;
  m_in.basicRecScheduleWeekly = basicRecScheduleWeekly;
  m_in.eventRecScheduleWeekly = eventRecScheduleWeekly;
  m_nTimeout = kLongTimeout;
}

void CEsUpdateScheduleWorker::Execute() {
  kesEsRecScheduleService::EsUpdateScheduleWeekly_Out out;
  Send(L"/recSchedule/esRecSchedule.php", m_in, &kesEsRecScheduleService::CEsRecScheduleT::esUpdateScheduleWeekly,
       out);
}

CGetAmCameraIdWorker::CGetAmCameraIdWorker(int serverId, int cameraId) {
  m_in.serverId = serverId;
  m_in.cameraId = cameraId;
  m_nTimeout = kLongTimeout;
}

void CGetAmCameraIdWorker::Execute() {
  KesAgentService::getAmCameraId_Out out;
  // Send returns true for every answer it could read, even one with a nonzero returnCode, so
  // GetResult has to be checked before the id is used. After a failed login or call the id keeps
  // its earlier value.
  if (Send(L"/agentservicedata/agentService.php", m_in, &KesAgentService::CAgentServiceT::getAmCameraId, out))
    m_nAmCameraId = static_cast<std::int64_t>(out.amCameraId);
}

// The recording server's five SOAP services as the test server serves them (RPC/encoded).
// soapcpp2 -c -S turns this into the server's stubs. Every "_" of a wire name is written
// "_USCORE", which soapcpp2 turns back into "_"; a plain "_" would become "-".

//gsoap s1 service name: EsSync
//gsoap s1 service style: rpc
//gsoap s1 service encoding: encoded
//gsoap s1 service namespace: urn:EsSync
//gsoap s1 schema namespace: urn:EsSync

//gsoap s2 service name: EsCamera
//gsoap s2 service style: rpc
//gsoap s2 service encoding: encoded
//gsoap s2 service namespace: urn:EsCamera
//gsoap s2 schema namespace: urn:EsCamera

//gsoap s3 service name: EsRecSchedule
//gsoap s3 service style: rpc
//gsoap s3 service encoding: encoded
//gsoap s3 service namespace: urn:EsRecSchedule
//gsoap s3 schema namespace: urn:EsRecSchedule

//gsoap s4 service name: AgentService
//gsoap s4 service style: rpc
//gsoap s4 service encoding: encoded
//gsoap s4 service namespace: urn:AgentService
//gsoap s4 schema namespace: urn:AgentService

//gsoap s5 service name: Session
//gsoap s5 service style: rpc
//gsoap s5 service encoding: encoded
//gsoap s5 service namespace: urn:Session
//gsoap s5 schema namespace: urn:Session

//gsoap s6 schema namespace: urn:Camera

enum xsd__boolean { false_, true_ };


/* Enterprise sync */
struct s1__EsCancelEnterprise_USCOREIn { char *sessionKey; int rsServerId; int syncRsFlag; };
// The struct name gives the type name on the wire, so outputs with equal fields still need a
// struct for each operation.
struct s1__EsCancelEnterprise_USCOREOut { int returnCode; char *returnMessage; };
// The response element takes its name from this wrapper, and the output part inside it takes its
// name from the member: esCancelEnterpriseResponse holds EsCancelEnterprise_Out. Renaming either
// one changes the wire format.
struct s1__esCancelEnterpriseResponse { struct s1__EsCancelEnterprise_USCOREOut EsCancelEnterprise_USCOREOut; };
// In a soapcpp2 header the last parameter is the output and those before it are inputs, with the
// parameter name as the element name. The int result is the gSOAP status of the call, separate
// from the returnCode that travels in the answer. The generated C prototype gets a struct soap
// pointer in front of these parameters.
int s1__esCancelEnterprise(struct s1__EsCancelEnterprise_USCOREIn EsCancelEnterprise_USCOREIn,
                           struct s1__esCancelEnterpriseResponse *response);

/* Camera */
struct s2__EsUpdateCameraInfo_USCOREIn {
  // A char pointer is null when the client sends the field as xsi:nil or leaves it out, so an
  // implementation has to check it before use. An int has no such state; a field left out reads as
  // 0.
  char *sessionKey; int rsServerId; int cameraId; char *cameraName; char *ip; int port;
  char *userId; char *password; int eventIsRec; int eventPreImageId; int eventAlertLevel;
  int eventAlarm; int liveFormatId; int liveTransportId; int liveSingleResolutionId;
  int liveSingleQualityId; int liveSingleFpsId; int liveMultiResolutionId; int liveMultiQualityId;
  int liveMultiFpsId; int basicIsRec; int basicIsRecAudio; int basicFormatId; int basicTransportId;
  int basicResolutionId; int basicQualityId; int basicFpsId; int dataKeepDay; int deleteOnFull;
  int eventRecordFormatId; int eventRecordTransportId; int eventRecordResolutionId;
  int eventRecordQualityId; int eventRecordFpsId; int eventRecordType; int eventRecordPreSec;
  int eventRecordPostSec; int eventRecordDoRecAudio;
};
struct s2__EsUpdateCameraInfo_USCOREOut { int returnCode; char *returnMessage; };
struct s2__esUpdateCameraInfoResponse { struct s2__EsUpdateCameraInfo_USCOREOut EsUpdateCameraInfo_USCOREOut; };
int s2__esUpdateCameraInfo(struct s2__EsUpdateCameraInfo_USCOREIn EsUpdateCameraInfo_USCOREIn,
                           struct s2__esUpdateCameraInfoResponse *response);

// This is the request whose text the envelope test spells out: element esDeleteCameraInfo in
// urn:EsCamera, then the unprefixed part EsDeleteCameraInfo_In with sessionKey, rsServerId and
// cameraId. A change of a name here has to match the client's structure as well.
struct s2__EsDeleteCameraInfo_USCOREIn { char *sessionKey; int rsServerId; int cameraId; };
struct s2__EsDeleteCameraInfo_USCOREOut { int returnCode; char *returnMessage; };
struct s2__esDeleteCameraInfoResponse { struct s2__EsDeleteCameraInfo_USCOREOut EsDeleteCameraInfo_USCOREOut; };
int s2__esDeleteCameraInfo(struct s2__EsDeleteCameraInfo_USCOREIn EsDeleteCameraInfo_USCOREIn,
                           struct s2__esDeleteCameraInfoResponse *response);

// Holds the fields of the update request plus three of its own: cameraGroupId and modelId after
// the name, and cipherKey at the end. A setting added to one of the two requests usually concerns
// the other too.
struct s2__EsInsertCameraInfo_USCOREIn {
  char *sessionKey; int rsServerId; int cameraId; char *cameraName; int cameraGroupId; int modelId;
  char *ip; int port; char *userId; char *password; int eventIsRec; int eventPreImageId;
  int eventAlertLevel; int eventAlarm; int liveFormatId; int liveTransportId;
  int liveSingleResolutionId; int liveSingleQualityId; int liveSingleFpsId;
  int liveMultiResolutionId; int liveMultiQualityId; int liveMultiFpsId; int basicIsRec;
  int basicIsRecAudio; int basicFormatId; int basicTransportId; int basicResolutionId;
  int basicQualityId; int basicFpsId; int dataKeepDay; int deleteOnFull; int eventRecordFormatId;
  int eventRecordTransportId; int eventRecordResolutionId; int eventRecordQualityId;
  int eventRecordFpsId; int eventRecordType; int eventRecordPreSec; int eventRecordPostSec;
  int eventRecordDoRecAudio; char *cipherKey;
};
struct s2__EsInsertCameraInfo_USCOREOut { int returnCode; char *returnMessage; };
struct s2__esInsertCameraInfoResponse { struct s2__EsInsertCameraInfo_USCOREOut EsInsertCameraInfo_USCOREOut; };
int s2__esInsertCameraInfo(struct s2__EsInsertCameraInfo_USCOREIn EsInsertCameraInfo_USCOREIn,
                           struct s2__esInsertCameraInfoResponse *response);

/* Recording schedule */
struct s3__EsUpdateScheduleWeekly_USCOREIn {
  // The camera ids and both schedules travel as plain strings, so gSOAP checks nothing of their
  // content; taking them apart is left to the implementation.
  char *sessionKey; int rsServerId; char *cameraIds; char *basicRecScheduleWeekly;
  char *eventRecScheduleWeekly;
};
struct s3__EsUpdateScheduleWeekly_USCOREOut { int returnCode; char *returnMessage; };
struct s3__esUpdateScheduleWeeklyResponse { struct s3__EsUpdateScheduleWeekly_USCOREOut EsUpdateScheduleWeekly_USCOREOut; };
int s3__esUpdateScheduleWeekly(struct s3__EsUpdateScheduleWeekly_USCOREIn EsUpdateScheduleWeekly_USCOREIn,
                               struct s3__esUpdateScheduleWeeklyResponse *response);

/* Session */
struct s5__IsAlive_USCOREIn { char *sessionKey; };
// The AgentService operation of the same name answers with a returnCode alone. The s5 and s4
// prefixes keep the two apart, both as C names and, through their namespaces, on the wire.
struct s5__IsAlive_USCOREOut { int returnCode; char *returnMessage; };
struct s5__isAliveResponse { struct s5__IsAlive_USCOREOut IsAlive_USCOREOut; };
int s5__isAlive(struct s5__IsAlive_USCOREIn IsAlive_USCOREIn, struct s5__isAliveResponse *response);

// The two flags are ints and so travel as numbers, unlike the xsd__boolean of the agent's camera
// list, which travels as a word.
struct s5__Login_USCOREIn { char *userName; char *password; int isLogging; int isSingleSignOn; };
// String members of an answer are written out after the service function has returned, so they
// must point to storage that outlives it, such as soap_malloc memory or literals, and not to a
// local buffer.
struct s5__Login_USCOREOut { int userId; int userType; int serverType; char *sessionKey; int returnCode; char *returnMessage; };
struct s5__loginResponse { struct s5__Login_USCOREOut Login_USCOREOut; };
int s5__login(struct s5__Login_USCOREIn Login_USCOREIn, struct s5__loginResponse *response);

struct s5__Logout_USCOREIn { char *sessionKey; };
struct s5__Logout_USCOREOut { int returnCode; char *returnMessage; };
struct s5__logoutResponse { struct s5__Logout_USCOREOut Logout_USCOREOut; };
int s5__logout(struct s5__Logout_USCOREIn Logout_USCOREIn, struct s5__logoutResponse *response);

struct s5__ErLogin_USCOREIn { char *erLoginName; char *erLoginPassword; };
// The reader tests build answers of this very shape: part ErLogin_Out with sessionKey, returnCode
// and returnMessage. gSOAP writes the fields in the order declared here, whereas the client's
// reader takes them in any order.
struct s5__ErLogin_USCOREOut { char *sessionKey; int returnCode; char *returnMessage; };
struct s5__erLoginResponse { struct s5__ErLogin_USCOREOut ErLogin_USCOREOut; };
int s5__erLogin(struct s5__ErLogin_USCOREIn ErLogin_USCOREIn, struct s5__erLoginResponse *response);

/* Agent */
struct s4__serverList { int id; char *address; char *serverName; };
// The wire names are camera_id and is_use. The enum makes is_use an XML boolean, and soapcpp2
// drops the trailing underscore of true_ and false_, which is there because the bare words are
// reserved in C++. The values thus match the true and false that the client's writer sends.
struct s4__UseAgentManagerCameraList { int camera_USCOREid; enum xsd__boolean is_USCOREuse; };
// The result for a single camera; it serves as the item type in the answers of both
// setUseAgentManagerCamera and setAgentManagerInfo.
struct s4__returnCodeList { int cameraReturnCode; char *cameraErrorString; int cameraId; char *cameraName; };
struct s4__CameraList { int camera_USCOREid; };
struct s4__customviewRegisterInfo {
  int customviewId; char *customviewName; int sendErrorCode; int httpStatus; int returnCode; char *description;
};
// soapcpp2 takes a struct with __ptr and __size for a SOAP-encoded array: the first points to the
// items and the second counts them. With either member renamed it would become an ordinary struct.
// For an answer, the items must outlive the service function, and __size must equal the number of
// items really there.
struct s4__ArrayOfserverList { struct s4__serverList *__ptr; int __size; };
struct s4__ArrayOfUseAgentManagerCameraList { struct s4__UseAgentManagerCameraList *__ptr; int __size; };
struct s4__ArrayOfreturnCodeList { struct s4__returnCodeList *__ptr; int __size; };
struct s4__ArrayOfCameraList { struct s4__CameraList *__ptr; int __size; };
struct s4__ArrayOfcustomviewRegisterInfo { struct s4__customviewRegisterInfo *__ptr; int __size; };

// Shares its plain name with the Session input. The prefix is part of the C name, so both can be
// declared in one header, and a request is matched to its operation by namespace as well as by
// element name.
struct s4__IsAlive_USCOREIn { char *sessionKey; };
struct s4__IsAlive_USCOREOut { int returnCode; };
struct s4__isAliveResponse { struct s4__IsAlive_USCOREOut IsAlive_USCOREOut; };
int s4__isAlive(struct s4__IsAlive_USCOREIn IsAlive_USCOREIn, struct s4__isAliveResponse *response);

// Differs from the Session login in more than the namespace: the password field is userPass, there
// are no flags, and the answer adds a salt. The two cannot stand in for each other.
struct s4__Login_USCOREIn { char *userName; char *userPass; };
struct s4__Login_USCOREOut { char *sessionKey; int userId; int salt; int returnCode; };
struct s4__loginResponse { struct s4__Login_USCOREOut Login_USCOREOut; };
int s4__login(struct s4__Login_USCOREIn Login_USCOREIn, struct s4__loginResponse *response);

struct s4__getRecordingServerInfo_USCOREIn { char *sessionKey; };
// The list is embedded by value, so an empty one is expressed by a __size of 0 and not by a null
// pointer to the array struct.
struct s4__getRecordingServerInfo_USCOREOut { struct s4__ArrayOfserverList serverList_USCOREArray_USCOREOut; int returnCode; };
struct s4__getRecordingServerInfoResponse { struct s4__getRecordingServerInfo_USCOREOut getRecordingServerInfo_USCOREOut; };
int s4__getRecordingServerInfo(struct s4__getRecordingServerInfo_USCOREIn getRecordingServerInfo_USCOREIn,
                               struct s4__getRecordingServerInfoResponse *response);

// The s6 prefix places this operation in urn:Camera, although it is declared among the agent
// operations. That prefix has a schema namespace above but no service directives of its own.
struct s6__GetNaReceiverSetting_USCOREIn { char *sessionKey; int cameraId; int esAmCameraId; };
// Carries two codes, ASReturnCode and returnCode, which an implementation has to set separately.
// Their capitals differ, and XML names are case-sensitive.
struct s6__GetNaReceiverSetting_USCOREOut { char *httpUrl; int ASReturnCode; int returnCode; char *returnMessage; };
struct s6__getNaReceiverSettingResponse { struct s6__GetNaReceiverSetting_USCOREOut GetNaReceiverSetting_USCOREOut; };
int s6__getNaReceiverSetting(struct s6__GetNaReceiverSetting_USCOREIn GetNaReceiverSetting_USCOREIn,
                             struct s6__getNaReceiverSettingResponse *response);

// Has no fields, so this request carries no session key, and its input part is an empty element.
struct s4__getServerInfo_USCOREIn { };
struct s4__getServerInfo_USCOREOut { int serverType; int returnCode; };
struct s4__getServerInfoResponse { struct s4__getServerInfo_USCOREOut getServerInfo_USCOREOut; };
int s4__getServerInfo(struct s4__getServerInfo_USCOREIn getServerInfo_USCOREIn, struct s4__getServerInfoResponse *response);

// The session key comes last here but first in most other inputs. gSOAP finds the fields by name
// when reading, so the position matters only to code that fills the struct by position.
struct s4__getAmCameraId_USCOREIn { int serverId; int cameraId; char *sessionKey; };
struct s4__getAmCameraId_USCOREOut { int amCameraId; int returnCode; char *returnMessage; };
struct s4__getAmCameraIdResponse { struct s4__getAmCameraId_USCOREOut getAmCameraId_USCOREOut; };
int s4__getAmCameraId(struct s4__getAmCameraId_USCOREIn getAmCameraId_USCOREIn, struct s4__getAmCameraIdResponse *response);

struct s4__esGetRSSessionKey_USCOREIn { int serverId; char *sessionKey; };
// The key handed back is called rsSessionKey, a different field from the sessionKey that came in
// with the request.
struct s4__esGetRSSessionKey_USCOREOut { char *rsSessionKey; int returnCode; };
struct s4__esGetRSSessionKeyResponse { struct s4__esGetRSSessionKey_USCOREOut esGetRSSessionKey_USCOREOut; };
int s4__esGetRSSessionKey(struct s4__esGetRSSessionKey_USCOREIn esGetRSSessionKey_USCOREIn,
                          struct s4__esGetRSSessionKeyResponse *response);

// Matches the client request of the array test: the list first, then sessionKey. In that test two
// items arrive as __size 2, with camera_id 4 and 5.
struct s4__setUseAgentManagerCamera_USCOREIn {
  struct s4__ArrayOfUseAgentManagerCameraList useAgentManagerCameraList_USCOREArray_USCOREIn; char *sessionKey;
};
// Success is reported on two levels: one entry with its own cameraReturnCode for a camera, and a
// returnCode for the call as a whole.
struct s4__setUseAgentManagerCamera_USCOREOut { struct s4__ArrayOfreturnCodeList returnCodeList_USCOREArray_USCOREOut; int returnCode; };
struct s4__setUseAgentManagerCameraResponse { struct s4__setUseAgentManagerCamera_USCOREOut setUseAgentManagerCamera_USCOREOut; };
int s4__setUseAgentManagerCamera(struct s4__setUseAgentManagerCamera_USCOREIn setUseAgentManagerCamera_USCOREIn,
                                 struct s4__setUseAgentManagerCameraResponse *response);

struct s4__getAgentManager_USCOREIn { char *sessionKey; };
struct s4__getAgentManager_USCOREOut { char *address; int port; char *id; char *password; int returnCode; };
// The operation is getAgentManagerInfo, but its parts are named getAgentManager_In and
// getAgentManager_Out, without Info. The response element follows the operation and the member
// follows the part, so the two names must not be aligned.
struct s4__getAgentManagerInfoResponse { struct s4__getAgentManager_USCOREOut getAgentManager_USCOREOut; };
int s4__getAgentManagerInfo(struct s4__getAgentManager_USCOREIn getAgentManager_USCOREIn,
                            struct s4__getAgentManagerInfoResponse *response);

struct s4__deleteAgentManager_USCOREIn { char *sessionKey; };
struct s4__deleteAgentManager_USCOREOut { int returnDeleteCode; int returnCode; };
struct s4__deleteAgentManagerResponse { struct s4__deleteAgentManager_USCOREOut deleteAgentManager_USCOREOut; };
int s4__deleteAgentManager(struct s4__deleteAgentManager_USCOREIn deleteAgentManager_USCOREIn,
                           struct s4__deleteAgentManagerResponse *response);

struct s4__checkSessionKey_USCOREIn { char *sessionKey; };
struct s4__checkSessionKey_USCOREOut { int returnCode; };
struct s4__checkSessionKeyResponse { struct s4__checkSessionKey_USCOREOut checkSessionKey_USCOREOut; };
int s4__checkSessionKey(struct s4__checkSessionKey_USCOREIn checkSessionKey_USCOREIn,
                        struct s4__checkSessionKeyResponse *response);

struct s4__Logout_USCOREIn { char *sessionKey; };
struct s4__Logout_USCOREOut { int returnCode; };
struct s4__logoutResponse { struct s4__Logout_USCOREOut Logout_USCOREOut; };
int s4__logout(struct s4__Logout_USCOREIn Logout_USCOREIn, struct s4__logoutResponse *response);

struct s4__getUseAgentManagerCamera_USCOREIn { char *sessionKey; };
// The items are of type CameraList, with camera_id alone, although the field name speaks of
// useAgentManagerCameraList; there is no is_use to read back. The reader test parses such a list
// with ids 7 and -9.
struct s4__getUseAgentManagerCamera_USCOREOut { struct s4__ArrayOfCameraList useAgentManagerCameraList_USCOREArray_USCOREOut; int returnCode; };
struct s4__getUseAgentManagerCameraResponse { struct s4__getUseAgentManagerCamera_USCOREOut getUseAgentManagerCamera_USCOREOut; };
int s4__getUseAgentManagerCamera(struct s4__getUseAgentManagerCamera_USCOREIn getUseAgentManagerCamera_USCOREIn,
                                 struct s4__getUseAgentManagerCameraResponse *response);

struct s4__registerAllMultiview_USCOREIn { char *sessionKey; int customviewId; };
struct s4__registerAllMultiview_USCOREOut { struct s4__ArrayOfcustomviewRegisterInfo customviewRegisterInfo_USCOREArray_USCOREOut; int returnCode; };
struct s4__registerAllMultiviewResponse { struct s4__registerAllMultiview_USCOREOut registerAllMultiview_USCOREOut; };
int s4__registerAllMultiview(struct s4__registerAllMultiview_USCOREIn registerAllMultiview_USCOREIn,
                             struct s4__registerAllMultiviewResponse *response);

struct s4__setAgentManager_USCOREIn { char *address; int port; char *id; char *password; char *sessionKey; };
// Brings together a code for the delete step, a list of codes for single cameras and a code for
// the whole call. The list has its own field name, returnSetCodeList_Array_Out, but reuses the
// item type of setUseAgentManagerCamera.
struct s4__setAgentManager_USCOREOut { int returnDeleteCode; struct s4__ArrayOfreturnCodeList returnSetCodeList_USCOREArray_USCOREOut; int returnCode; };
struct s4__setAgentManagerInfoResponse { struct s4__setAgentManager_USCOREOut setAgentManager_USCOREOut; };
int s4__setAgentManagerInfo(struct s4__setAgentManager_USCOREIn setAgentManager_USCOREIn,
                            struct s4__setAgentManagerInfoResponse *response);

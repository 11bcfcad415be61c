// CRtspMulticastThread: the worker of one RTSP stream. This part holds its fields, the RTSP/1.0
// requests it sends on its control connection (OPTIONS, DESCRIBE with the camera model's query,
// SETUP, PLAY, TEARDOWN, each with Basic authorization), the exchange that sends one request and
// reads its reply (ParseRtspReply: the reply map and the error record), and the MPEG-4
// sequence-header update. The stream body (open, frame delivery, close) builds on them. The
// second generation (m_bSecondGeneration) states its differences beside them: Digest after a
// 401, the RTSP port, GET_PARAMETER, whole-stream PLAY and TEARDOWN, and its stream options.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Thread.h"
#include "rtsp/OnvifBridge.h"
#include "rtsp/RtspSession.h"
#include "rtsp/Sdp.h"
#include "KestraLib/TimeStamp.h"

#include <atomic>
#include <functional>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CRtspMotionAudioThread;

// Base64 of RFC 4648 ("=" padding, one line): the credentials of the Authorization header.
std::string Base64EncodeString(const std::string& text);
// The decoder parameters' Base64: full 3-byte groups in lines of 76 characters, each line
// followed by CR LF, then a last line of the remaining full groups without CR LF, then the 2 or
// 3 characters of a final partial group without "=" padding.
std::wstring Base64EncodeToWide(const std::uint8_t* bytes, std::size_t count);

// The DESCRIBE query of a camera model's parameter map ("fps", "resolution", "quality" with
// their formats, "OtherParam"), joined by "&"; empty when none applies.
std::string BuildDescribeQueryText(const std::map<std::wstring, std::wstring>& parameters,
                                   const KestraLib::CMotionConfig& motion, int fps, int width, int height,
                                   int quality);

class CRtspMulticastThread : public KestraLib::CWorkerThread {
 public:
  using ReplyMap = std::map<std::string, std::string>;
  using ParameterMap = std::map<std::wstring, std::wstring>;

  // Copies the configurations; width, height, quality and frame rate from the motion
  // configuration (-1 when unset). The callbacks are borrowed and may be null.
  CRtspMulticastThread(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                       KestraLib::IMotionThreadCallback* motionCallback, const KestraLib::CAudioConfig& audio,
                       KestraLib::IAudioThreadCallback* audioCallback);
  ~CRtspMulticastThread() override;

  // Copies the parameter map (unless it is the thread's own), keeps the media mode, takes
  // "multicast" ("true" in any case) and puts width and height into the object path's
  // "[width]" and "[height]".
  void SetModelParameters(const ParameterMap& parameters, int mediaMode);

  // "Authorization: Basic <Base64 of user:password>\r\n", also for empty credentials.
  std::string MakeBasicAuthorization() const;
  // The authorization line of a request: Basic in the first generation; in the second, Digest
  // once a 401 left a Digest challenge (MakeDigestAuthorization).
  std::string Authorization(const char* method) const;
  // Each builder takes the current CSeq and then increments it. The second generation names
  // the RTSP port in the OPTIONS URL when it is not 554, keeps the DESCRIBE URL as the Digest
  // URI, and lets PLAY and TEARDOWN address the stream as a whole (media-attribute flag).
  std::string BuildOptionsRequest(const std::string& sessionId);
  std::string BuildDescribeRequest();
  std::string BuildSetupRequest(const std::string& control, const std::string& sessionId, int clientPort);
  std::string BuildPlayRequest(const std::string& control, const std::string& sessionId);
  std::string BuildTeardownRequest(const std::string& control, const std::string& sessionId);
  // The second generation's keep-alive: CSeq, the authorization line, Session when the id is
  // not empty; no User-Agent, no body.
  std::string BuildGetParameterRequest(const std::string& sessionId);
  // "Authorization: Digest ..." (CR LF ended) for the stored challenge and the Digest URI when
  // the challenge holds "digest", else the Basic line. The challenge's opaque value is echoed
  // and MD5-sess is named as such.
  std::string MakeDigestAuthorization(const char* method) const;
  // The same with the client nonce given (tests).
  std::string MakeDigestAuthorizationWithCnonce(const char* method, const std::string& cnonce) const;
  // The second generation's stream options from the parameter map (each start of the body).
  void ReadStreamOptions();
  // The request text with the value of every Authorization line (and its continuation lines)
  // replaced by "***": what the trace may show.
  static std::string MaskAuthorization(const std::string& request);
  // The DESCRIBE query of the camera model's parameter map (frame rate, resolution, quality,
  // other parameters), empty when none applies.
  std::string BuildDescribeQuery() const;

  // Sends the request on the control connection and reads the reply: the body (empty when
  // there is none or on failure). Fills the reply map; records a failure in the error record
  // (1 and the socket's code, 2 and the status); a success leaves a recorded error in place.
  // After the camera closed the connection: empty, nothing recorded, the map unchanged.
  std::string ParseRtspReply(const std::string& request);

  // For each MPEG-4 frame of the session's payload type: a frame with a configuration header
  // sets "sequence_header" to the Base64 of the bytes from that header up to its VOP; a changed
  // configuration replaces the thread's and goes to the motion callback.
  void UpdateSequenceHeader(const std::uint8_t* bytes, std::size_t count);
  // After a successful audio SETUP: the AAC "config" of the description (ExtractAacConfig) as
  // the audio decoder parameter "config"; a changed configuration replaces the thread's and
  // goes to the audio callback. Nothing when the description has none.
  void UpdateAacConfig(const std::string& sdp);

  // A control is absolute when it has at least 8 characters and begins with "rtsp://" in any case.
  static bool IsAbsoluteControl(const std::string& control);

  // Fields, in order.
  std::atomic<bool> m_bAudioEnabled{false};  // written by the owner while the stream runs
  std::atomic<bool> m_bMotionEnabled{false};
  bool m_bMulticast = false;
  int m_nMediaMode = 0;  // 1 video, 2 audio, 3 both
  ParameterMap m_parameters;
  KestraLib::CNetworkConfig m_networkConfig;
  KestraLib::CMotionConfig m_motionConfig;
  KestraLib::IMotionThreadCallback* m_pMotionCallback = nullptr;
  KestraLib::CAudioConfig m_audioConfig;
  KestraLib::IAudioThreadCallback* m_pAudioCallback = nullptr;
  std::unique_ptr<CRtpMulticastSocket> m_pControl;
  ReplyMap m_replyMap;
  std::string m_strVideoEncoding;
  std::string m_strAudioEncoding;
  std::string m_strUserAgent = "BinaryTaker";
  int m_nWidth = -1;
  int m_nHeight = -1;
  int m_nQuality = -1;
  int m_nFps = -1;
  std::string m_strObjectPath;
  std::atomic<bool> m_bDisable{false};
  bool m_bRestart = false;
  CRtspMotionAudioThread* m_pOwner = nullptr;
  int m_nErrorType = 0;  // 0 none, 1 socket error, 2 camera status error
  int m_nErrorCode = 0;
  std::string m_strErrorText;
  int m_nDataTimeout = 60;  // seconds
  int m_nCSeq = 0;
  std::unique_ptr<CRtspSession> m_pVideoSession;
  std::unique_ptr<CRtspSession> m_pAudioSession;
  // The build of LiveRtpElmo: TEARDOWN always names the stream, without a User-Agent line.
  bool m_bElmoTeardown = false;

  // The rules of the camera lines built from this thread (set by the taker before Start).
  // LiveRtpPanasonicBB: "KeepSequenceHeader" "true" keeps the configuration header of the
  // MPEG-4 frames and ends a stream that never sends one.
  bool m_bKeepSequenceHeaderRule = false;
  // LiveRtpMulticastSx: a description without a picture size gives it in "Reso=W:H;".
  bool m_bResoRule = false;
  // LiveRtpMulticastTeli2: the picture size is asked over HTTP ("obj_getwidth") before OPTIONS.
  bool m_bPictureSizeQuery = false;
  // The first sender report of the acquisition (the owner's); the thread's own when null.
  CFirstSenderReport* m_pFirstReport = nullptr;

  // The second generation (LiveRtpMulticastGen2): Digest, the RTSP port, keep-alive by
  // GET_PARAMETER, ONVIF stream paths and the H.264 unit modes. Set by the taker before Start.
  bool m_bSecondGeneration = false;
  // Its stream options (ReadStreamOptions), in the order they are read.
  bool m_bSingleUnit = false;            // "GetRtspData_BySingleUnit"
  bool m_bIgnoreNonVcl = false;          // "IgnoreNonVCL"
  bool m_bRawNal = false;                // "IgnoreNalUnitType"
  bool m_bResolutionFromSprop = false;   // "SetResolutionFromSpropParamSets"
  int m_nRtspPort = 554;                 // "RTSP_Port"
  int m_nRetryWait406 = 0;               // "RTSP_RetryTimeSec_NotAcceptable", milliseconds
  bool m_bMediaAttrUrlForSetupOnly = true;  // "RTSP_UseMediaAttrURLforSETUPOnly"
  bool m_bSendGetParameter = false;      // "RTSP_SendGetParameter"
  bool m_bSendOptions = true;            // "RTSP_SendOPTIONSRequest"
  bool m_bOnvifStreaming = false;        // "onvif_streaming"
  COnvifBridgeHolder m_onvifBridge;      // created per run, released at the next run or destruction
  // The parameters of the last WWW-Authenticate challenge (lower-case names) and the URL of the
  // last DESCRIBE built.
  std::map<std::string, std::string> m_challenge;
  std::string m_strDigestUri;

  // Ends a read in progress on the control connection or the sessions, then asks the body
  // to stop.
  void RequestStop() override;

  // Connects, runs OPTIONS, DESCRIBE, the SETUPs and PLAY and opens the sessions; the session
  // id, empty on failure (the error record says why).
  std::string OpenStream();
  // TEARDOWN of each session, then the connection is dropped; a failure keeps an earlier error.
  void CloseStream();
  // The Teli picture-size query: width and height from the "obj_getwidth" reply; false when
  // the reply does not give both.
  bool QueryPictureSize();
  // One HTTP command on a connection of its own to Server and Port: the first 250 bytes of a
  // 200 reply's body (fewer when the reply says it is shorter), else empty with the error.
  std::string SendCommand(const std::string& request);
  // Width and height from a picture-size reply text and the three keys; false unless both are
  // above 0.
  static bool ReadPictureSize(const std::string& text, const std::string& start, const std::string& split,
                              const std::string& end, int& width, int& height);
  // The frame time (seconds since 1970) as a time stamp, the milliseconds truncated.
  static KestraLib::CTimeStamp StampOf(double wallTime);

 protected:
  void ThreadMain() override;

 private:
  void RunStream();
  // The ONVIF step: the bridge's stream path replaces the object path; a failing call throws
  // a CException_NetworkError that carries the HRESULT.
  void AskOnvifBridge();
  // OPTIONS (unless turned off) and DESCRIBE, each attempted twice after 401 (and after 406
  // with a retry wait): the description, empty on failure.
  std::string DescribeWithRetries(const std::function<bool()>& interrupted);
  void DrainSession(CRtspSession& session, bool video, bool& overload);
  void DeliverFrame(bool video, const std::uint8_t* bytes, std::size_t count, double wallTime);
  // The KeepSequenceHeader path of one MPEG-4 frame; false drops the frame.
  bool KeepSequenceHeader(const std::uint8_t* bytes, std::size_t count);
  bool SetupMedium(const std::string& sdp, const SdpMedia& medium, bool video);
  void ReportEnd(const std::exception* error);

  std::mutex m_streamLock;  // the control and session pointers against RequestStop
  bool m_bClosing = false;  // with m_streamLock: the close has begun, a stop leaves the sockets alone
  unsigned m_nReplyWaitLimit = UINT_MAX;  // ms: the longest wait for a reply (shortened for a TEARDOWN after a stop)
  std::uint64_t m_nLastData = 0;
  bool m_bSequenceHeaderSeen = false;
  std::int64_t m_nNoHeaderSince = -1;  // wall seconds of the first frame without one
  CFirstSenderReport m_ownFirstReport;
  CRtpMulticastSocket* m_pCommand = nullptr;  // with m_streamLock: the picture-size query's connection
  int m_nSessionTimeout = 120;                // seconds
  bool m_bEndStream = false;                  // a frame rule ended the stream
  bool m_bOpenInterrupted = false;            // a stop cut an exchange of the open short

  std::string Server() const;
  std::string CommonLines();  // CSeq (taken and incremented) and User-Agent
  void RecordError(int type, int code);
};

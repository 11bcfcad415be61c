// CRtspOverHttpThread: the worker of one RTSP session of the tunnel taker. RTSP is tunnelled in
// HTTP (a GET connection that carries the replies and the media, POST requests that carry the
// base64 of each RTSP request), or spoken plainly on one TCP connection to port 554. This part
// holds the options, the HTTP and RTSP request texts, the sending of one request with the
// reading of its reply, the medium records and the routing of interleaved channels to them.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Thread.h"
#include "rtsp/DigestAuth.h"
#include "rtsp/OnvifBridge.h"
#include "tunnel/RtpOverHttpSocket.h"

struct SdpMedia;

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tunnel {

// One set-up medium: its channels, session id and clock rate.
class CRtspSession {
 public:
  CRtspSession(CRtpOverHttpSocket* connection, std::string control, int payloadType, unsigned clockRate)
      : m_pConnection(connection), m_nPayloadType(payloadType), m_nClockRate(clockRate),
        m_strControl(std::move(control)) {}

  CRtpOverHttpSocket* m_pConnection;  // borrowed
  int m_nTimeout = -1;
  // Time stamps of this medium: anchor and previous timestamp.
  bool m_bAnchored = false;
  double m_dAnchorTime = 0.0;
  std::uint32_t m_nAnchorTimestamp = 0;
  std::uint32_t m_nPreviousTimestamp = 0;
  // Receiver statistics of this medium (RFC 3550 appendix A.1 and A.8).
  bool m_bSequenceSet = false;
  std::uint16_t m_nMaxSeq = 0;
  std::uint32_t m_nCycles = 0, m_nBaseSeq = 0, m_nReceived = 0, m_nExpectedPrior = 0, m_nReceivedPrior = 0;
  std::uint32_t m_nJitter = 0;
  bool m_bTransitSet = false;
  std::int32_t m_nTransit = 0;
  double m_dStatisticsStart = 0.0;
  std::uint32_t m_nReportedSsrc = 0;  // of the report block, network order
  // The last sender report of this medium: SSRC (network order), NTP time, RTP timestamp, and
  // its arrival and wall time (0.0 until one arrived).
  std::uint32_t m_nSrSsrc = 0, m_nSrNtpSeconds = 0, m_nSrNtpFraction = 0, m_nSrRtpTimestamp = 0;
  double m_dSrArrival = 0.0, m_dSrWallTime = 0.0;
  std::string m_strSessionId;
  int m_nRtpChannel = 0;
  int m_nRtcpChannel = 0;
  int m_nPayloadType;
  unsigned m_nClockRate;
  std::string m_strControl;
};

// The camera lines built from this session: the second generation, and the first generation
// (Basic authorization only, HTTP/1.1, fixed transport, no RTCP answer) with its Panasonic
// ("channel", a GET_PARAMETER every 30 s) and Sanyo (the MAC in the cookie, ":80" URLs, a Range
// line, "Reso=") forms.
enum class CTunnelLine { kGen2, kFirst, kPanasonicH264, kSanyo };

class CRtspOverHttpThread : public KestraLib::CWorkerThread, public CDigestAuth, public IInterleavedSink {
 public:
  using OptionMap = std::map<std::wstring, std::wstring>;

  CRtspOverHttpThread(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                      KestraLib::IMotionThreadCallback* motionCallback, const KestraLib::CAudioConfig& audio,
                      KestraLib::IAudioThreadCallback* audioCallback);
  ~CRtspOverHttpThread() override;

  // Copies the options, keeps the media mode, picks the request path ("object", or
  // "object_<quality>" above quality 90000 when not empty) with "[width]" and "[height]"
  // replaced, and the tunnel mode ("overhttp").
  void SetKeyValues(const OptionMap& options, int mediaMode);
  // Fills the option members from the option map.
  void ReadOptions();
  // A fresh session cookie from the system's random source ("%u", or "%08x%08x" with
  // "SessionIdHex16"); false when the source failed.
  bool MakeSessionCookie();

  std::string BuildTunnelRequest(const char* method);
  std::string BuildGetRequest();
  std::string BuildPostBody(const std::string& encoded);
  std::string BuildOptions();
  std::string BuildDescribe();
  std::string BuildSetup(const std::string& sessionId, const std::string& control);
  std::string BuildPlay(const std::string& sessionId, const std::string& control);
  std::string BuildGetParameter(const std::string& sessionId);
  std::string BuildTeardown(const std::string& sessionId, const std::string& control);
  // Tunnel mode: base64 (lines of 76 unless "RTSPBase64NoCRLF"); direct mode: the text.
  std::string EncodeRequest(const std::string& request) const;
  // The base64 with a CR LF after every 76 characters but at the end (none with noBreaks).
  static std::string EncodeBase64Lines(const std::string& text, bool noBreaks);
  // The Digest header for the method once a challenge is held, else Basic.
  std::string BuildBasicAuthorization(const char* method) const;

  // Sends one request (POST header, request) and returns the reply body; failures go to the
  // error kind and code.
  std::string SendCommand(const std::string& postHeader, const std::string& request, CRtpOverHttpSocket* media);
  // Session and transport of the last reply on the media connection into the record.
  void ParseReply(CRtspSession& record, CRtpOverHttpSocket* media) const;
  // The same from the header values.
  static void ParseReplyHeaders(const std::string& session, const std::string& transport, CRtspSession& record);

  // Creates and connects the media connection (the tunnel GET, or plain RTSP to port 554) and,
  // in tunnel mode, reads the GET's reply; false with the error recorded.
  // A GET answered 401 with a challenge is sent again with Digest (the Digest retry rule).
  bool OpenMediaConnection();
  // One attempt of it; m_bGetChallenged tells whether a 401 brought a challenge.
  bool ConnectMedia();
  bool m_bGetChallenged = false;
  // Sends the request that build makes, again while the Digest rule asks for a retry; the body.
  std::string RunRequest(const std::function<std::string()>& build);
  // Sets up the media of the description (video, then audio, in their order) as the media
  // mode asks; each successful SETUP makes its record.
  void SetupMedia(const std::string& sdp);
  // PLAY for each record; the media connection goes into streaming mode first.
  void Play();
  // TEARDOWN for each record, after a streaming phase.
  void Teardown();
  // The time stamp of one RTP packet on its record's clock: the record's first packet anchors
  // its timestamps to now. True when the camera clock jumped by more than the threshold.
  bool StampPacketTime(CRtspSession& record, CRtspData& packet);

  // One compound RTCP packet of the record's RTCP channel: sender reports update the record
  // and the acquisition's first report; an SR, RR or SDES is answered (RR + SDES CNAME in one
  // interleaved frame on the record's RTCP channel) unless "RTCP_SendRR" is "false".
  void ParseRtcp(CRtspSession& record, const std::uint8_t* data, std::size_t length);
  // The 24-byte report block of the record (network order).
  std::array<std::uint8_t, 24> BuildReceiverReportBlock(CRtspSession& record);
  // The interleaved answer: "$", channel, length, RR with the block, SDES with the CNAME.
  std::vector<std::uint8_t> BuildRtcpAnswer(const CRtspSession& record, const std::array<std::uint8_t, 24>& block) const;
  void ResetReceiverStatistics(CRtspSession& record);
  // The first sender report of the acquisition (the owner's, shared by its sessions).
  void SetFirstReport(CFirstSenderReport* report) { m_pFirstReport = report ? report : &m_ownFirstReport; }
  // The wall clock (seconds since 1970); tests replace it.
  std::function<double()> m_clock;

  // Routes a channel of the media connection to its record: RTP packets of a known record are
  // queued with that record's channel; RTCP channels and unknown channels queue nothing.
  void OnInterleaved(int channel, const std::uint8_t* data, std::size_t length) override;

  // Set before SetKeyValues.
  CTunnelLine m_line = CTunnelLine::kGen2;
  bool IsFirstGeneration() const { return m_line != CTunnelLine::kGen2; }
  // The revision the session's exceptions record.
  const char* SessionRevision() const;
  std::string m_strChannel;  // Panasonic "channel"
  std::string m_strMac;      // Sanyo: GetLocalMacAddress, empty when all zeros
  int m_nKeepAliveMs = 10000;
  // Panasonic "obj_getwidth": the GET on a second connection; 200 keeps the body, 204 nothing,
  // any other status is the error (2, status). False with the error recorded.
  bool QueryPictureWidth();
  std::string BuildPictureWidthRequest() const;
  std::string m_strWidthAnswer;
  // The width between "getwidth_key_start" and "getwidth_key_end" of the kept answer (0 when
  // none); the height is width x 3 / 4.
  int PictureWidth() const;

  // Option members.
  bool m_bSetResolutionFromSprop = false;
  bool m_bBase64NoCrlf = false;
  std::string m_strHttpGetAccept;
  bool m_bPostKeepSession = false;
  bool m_bSessionIdHex16 = false;
  bool m_bSkipOptions = false;
  std::string m_strSetupTransport;
  unsigned long m_nPostContentLength = 0x7FFF;
  bool m_bUseIpAddress = false;
  bool m_bUseIpPort = false;
  bool m_bMediaUrlForSetupOnly = true;
  bool m_bSendGetParameter = false;
  std::string m_strHttpVersion = "1.0";
  bool m_bSendRr = true;
  int m_nTunnelPort = 0;
  bool m_bOnvifStreaming = false;
  bool m_bHasProxyList = false;
  std::string m_strProxyList;

  // Media and mode.
  bool m_bAudioEnabled = false;
  bool m_bMotionEnabled = false;
  int m_nMediaMode = 0;
  bool m_bTunnel = true;
  bool m_bH264 = false;
  bool m_bTls = false;

  OptionMap m_options;
  KestraLib::CNetworkConfig m_networkConfig;
  KestraLib::CMotionConfig m_motionConfig;
  KestraLib::IMotionThreadCallback* m_pMotionCallback;
  KestraLib::CAudioConfig m_audioConfig;
  KestraLib::IAudioThreadCallback* m_pAudioCallback;
  std::mutex m_sessionLock;

  std::string m_strCookie;
  std::string m_strPath;
  std::string m_strUserAgent = "BinaryTaker";
  std::string m_strCodec;
  std::string m_strReason;
  std::string m_strCname;
  int m_nWidth = -1, m_nHeight = -1, m_nQuality = -1, m_nFps = -1;

  int m_nErrorKind = 0;  // 0 none, 1 connection or socket, 2 HTTP or RTSP status
  int m_nErrorCode = 0;
  bool m_bDisabled = false;
  int m_nCSeq = 1;

  std::unique_ptr<CRtspSession> m_pVideo;
  std::unique_ptr<CRtspSession> m_pAudio;
  std::unique_ptr<CRtpOverHttpSocket> m_pPost;
  std::unique_ptr<CRtpOverHttpSocket> m_pMedia;
  std::atomic<int> m_bClockChanged{0};
  std::atomic<int> m_bSetupFinished{0};
  std::atomic<int> m_bByeReceived{0};
  std::uint32_t m_nOwnSsrc = 0;
  std::atomic<int> m_bSetupFailed{0};
  std::string m_strSprop;
  // The last sprop text and MPEG-4 sequence header the stream applied to the configuration
  // (cleared when the description's are applied): a repeat changes nothing.
  std::string m_strStreamSprop, m_strSequenceHeader;
  std::string m_strVideoEncoding, m_strAudioEncoding;

 protected:
  // Setup (connection, OPTIONS, DESCRIBE, SETUP, PLAY), streaming with frame delivery, and the
  // end (TEARDOWN, close, the end callbacks).
  void ThreadMain() override;

 private:
  void InitMembers();
  // With "onvif_streaming": the request path from the ONVIF bridge (profile by the quality,
  // "RTP_Unicast"), else the fixed tunnel path; a failing bridge call throws
  // CException_NetworkError with its HRESULT.
  void AskOnvifBridge();
  COnvifBridgeHolder m_onvif;
  // The size and "sprop-parameter-sets" of the description, and the AAC "config"; a change
  // replaces the session's configuration and goes to the callback.
  void UpdateVideoConfig(const std::string& sdp, const SdpMedia& media);
  void UpdateAudioConfig(const std::string& sdp);
  // The session's motion configuration with this size (kept when not positive) and one decode
  // parameter; a change replaces it and goes to the callback.
  void ReplaceMotionConfig(int width, int height, const wchar_t* key, const std::string& value);
  // H.264 frames whose payload is an Annex-B stream after two bytes: its SPS and PPS give the
  // size and "sprop-parameter-sets".
  void UpdateSpropFromStream(const std::vector<std::uint8_t>& accessUnit);
  // MPEG-4 frames: the headers before the first picture become "sequence_header".
  void UpdateSequenceHeader(const std::vector<std::uint8_t>& frame);
  double Now() const;
  CFirstSenderReport m_ownFirstReport;
  CFirstSenderReport* m_pFirstReport = &m_ownFirstReport;
  // The streaming phase; true when it ended by a keep-buffer overflow.
  bool Stream();
  void Deliver(TunnelFrame& frame, std::vector<std::uint8_t>& accessUnit);
  void ReportEnd(const std::exception* error);
  // Waits the time unless a stop is requested (false then).
  bool PauseUnlessStopped(int milliseconds);
  std::string Option(const wchar_t* key) const;
  bool Flag(const wchar_t* key) const;
  std::string Host() const;
  std::string Credentials(bool user) const;
};

}  // namespace tunnel

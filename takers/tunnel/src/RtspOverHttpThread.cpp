/*
 * Runs one camera stream as RTSP tunnelled over HTTP, or as plain RTSP over TCP when the tunnel
 * option is off. In the tunnel a long-lived GET connection brings replies and media in, while
 * commands go out in base64 on a POST connection tied to it by a shared session cookie. The worker
 * reads the options, connects, sends OPTIONS, DESCRIBE, SETUP and PLAY, then loops handing frames
 * to the motion and audio callbacks until a stop, an overflow or an error. The socket pushes
 * interleaved packets back in, where RTP is timed and queued and RTCP is answered with receiver
 * reports. Failures travel between the steps as an error kind and code held in members, and are
 * turned into an exception object once at the end.
 */
#include "tunnel/RtspOverHttpThread.h"

#include "KestraLib/Exception.h"
#include "KestraLib/TimeStamp.h"
#include "media/Mpeg4Frame.h"
#include "media/base64.h"
#include "media/h264.h"
#include "net/KeyValueString.h"
#include "net/HttpGet.h"
#include "net/SocketHelpers.h"
#include "platform/tick.h"
#include "rtsp/RtspMulticastThread.h"
#include "rtsp/DecoderParameters.h"
#include "rtsp/GuardedCallbacks.h"
#include "rtsp/OnvifBridge.h"
#include "rtsp/Sdp.h"

#include <sys/socket.h>

#include <openssl/rand.h>
#include <strings.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tunnel {
namespace {

// The RTCP CNAME of the receiver reports.
constexpr char kCname[] = "receiver@kestra.local";
// 10 MiB, used for both sockets when the configured keep size is zero or negative.
constexpr int kDefaultKeepBuffer = 10485760;

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, since an empty one is found at every position and
// the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Text made up of blanks alone gives an empty string, so callers can test for a missing value with
// empty().
std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsAbsolute(const std::string& url) {
  const std::string t = Trim(url);
  return t.size() > 7 && strncasecmp(t.c_str(), "rtsp://", 7) == 0;
}

// The request line's URL: the line without the method, " RTSP/1.0" and CR LF.
std::string RequestUri(const std::string& request, const char* method) {
  // Skips the method and the single space after it, so for "OPTIONS" the URL starts at index 8.
  const std::size_t start = std::strlen(method) + 1;
  const std::size_t end = request.find(" RTSP/1.0\r\n");
  if (end == std::string::npos || end < start) return std::string();
  return request.substr(start, end - start);
}

}  // namespace

// Nothing is connected here; the configurations are taken over and the values derived from them
// are set. Either callback may be null, which is why each call through one is guarded.
CRtspOverHttpThread::CRtspOverHttpThread(const KestraLib::CNetworkConfig& network,
                                         const KestraLib::CMotionConfig& motion,
                                         KestraLib::IMotionThreadCallback* motionCallback,
                                         const KestraLib::CAudioConfig& audio,
                                         KestraLib::IAudioThreadCallback* audioCallback)
    : m_networkConfig(network), m_motionConfig(motion), m_pMotionCallback(motionCallback), m_audioConfig(audio),
      m_pAudioCallback(audioCallback) {
  InitMembers();
}

// The worker uses the members of this object, so it has to be joined before they are destroyed.
CRtspOverHttpThread::~CRtspOverHttpThread() { StopAndJoin(); }

// Sets what follows from the motion configuration alone. It must run before SetKeyValues, which
// puts the width and height found here into the path.
void CRtspOverHttpThread::InitMembers() {
  m_bTunnel = true;
  m_strCodec = KestraLib::WideToNarrow(m_motionConfig.GetFormat());
  m_bH264 = m_strCodec == "H264";
  if (m_motionConfig.HasResolution()) {
    m_nWidth = m_motionConfig.GetResolutionWidth();
    m_nHeight = m_motionConfig.GetResolutionHeight();
  }
  if (m_motionConfig.HasQuality()) m_nQuality = m_motionConfig.GetQuality();
  // Integer division drops the fraction: 30000/1001 becomes 29. A zero denominator leaves the
  // previous value in place.
  if (m_motionConfig.HasFps() && m_motionConfig.GetFpsDenominator() != 0)
    m_nFps = m_motionConfig.GetFpsNumerator() / m_motionConfig.GetFpsDenominator();
  m_strCname = kCname;
  const std::wstring transport = m_motionConfig.GetTransport();
  // ReadOptions can still switch TLS off again, as it does for the first generation lines.
  m_bTls = transport == L"Https" || transport == L"RtpOverHttps";
}

// Returns true after the full pause and false when a stop ended it early. Callers take false as
// the order to leave their loop.
bool CRtspOverHttpThread::PauseUnlessStopped(int milliseconds) {
  // The stop event exists only while the worker runs; the pieces also run on their own (tests).
  if (!IsRunning()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return true;
  }
  return WaitStopOrTimeout(static_cast<KestraLib::DWORD>(milliseconds)) != KestraLib::WAIT_OBJECT_0 + 1;
}

const char* CRtspOverHttpThread::SessionRevision() const {
  switch (m_line) {
    case CTunnelLine::kFirst: return "$Rev: 2864 $";
    case CTunnelLine::kPanasonicH264: return "$Rev: 3506 $";
    case CTunnelLine::kSanyo: return "$Rev: 2209 $";
    default: return "$Rev: 227 $";
  }
}

std::string CRtspOverHttpThread::Option(const wchar_t* key) const { return GetKeyValueString(key, m_options); }

// Only the word "true", in upper or lower case, turns a flag on; a "1" or "yes" leaves it off.
bool CRtspOverHttpThread::Flag(const wchar_t* key) const { return strcasecmp(Option(key).c_str(), "true") == 0; }

std::string CRtspOverHttpThread::Host() const { return KestraLib::WideToNarrow(m_networkConfig.GetServer()); }

std::string CRtspOverHttpThread::Credentials(bool user) const {
  return KestraLib::WideToNarrow(user ? m_networkConfig.GetUser() : m_networkConfig.GetPassword());
}

// Takes over the options and works out the request path and the tunnel mode from them. ReadOptions
// reads the stored map later, so this has to come before the worker starts.
void CRtspOverHttpThread::SetKeyValues(const OptionMap& options, int mediaMode) {
  // The caller may pass the stored map itself, in which case there is nothing to copy.
  if (&options != &m_options) m_options = options;
  m_nMediaMode = mediaMode;
  m_strPath.clear();
  // Quality values above 90000 pick a path of their own: 90001 looks up "object_90001". When that
  // key gives nothing, the plain "object" path below is used.
  if (m_nQuality > 90000) m_strPath = Option((L"object_" + std::to_wstring(m_nQuality)).c_str());
  if (m_strPath.empty()) m_strPath = Option(L"object");
  ReplaceAll(m_strPath, "[width]", std::to_string(m_nWidth));
  ReplaceAll(m_strPath, "[height]", std::to_string(m_nHeight));
  m_bTunnel = Flag(L"overhttp");
}

// Turns the option texts into members at the start of the worker. The general options are read
// first and the first generation lines then overwrite most of them, so a newly added option must
// be read above that block and given its fixed value inside it.
void CRtspOverHttpThread::ReadOptions() {
  m_bSetResolutionFromSprop = Flag(L"SetResolutionFromSpropParamSets");
  m_bBase64NoCrlf = Flag(L"RTSPBase64NoCRLF");
  m_strHttpGetAccept = Option(L"HTTPGetAccept");
  m_bPostKeepSession = Flag(L"RTSPPOSTKeepSession");
  m_bSessionIdHex16 = Flag(L"SessionIdHex16");
  m_bSkipOptions = Flag(L"RTSPSkipOPTIONS");
  m_strSetupTransport = Option(L"RTSPSETUPTransport");
  const std::string length = Trim(Option(L"RTSPPostContentLength"));
  if (length.empty()) {
    m_nPostContentLength = 0x7FFF;
  } else {
    // Accepts decimal or 0x-prefixed hex: "0x1000" gives 4096 and "1000" gives 1000. An explicit
    // "0" is meaningful too, as it makes BuildPostBody announce the request's real length.
    const bool hex = length.size() > 2 && length[0] == '0' && (length[1] == 'x' || length[1] == 'X');
    m_nPostContentLength = std::strtoul(length.c_str() + (hex ? 2 : 0), nullptr, hex ? 16 : 10);
  }
  m_bUseIpAddress = Flag(L"RTSPUseIPAddress");
  m_bUseIpPort = Flag(L"RTSPUseIPPort");
  // On by default: unlike the flags read through Flag, only the text "false" turns this one off.
  // RTCP_SendRR below works the same way.
  m_bMediaUrlForSetupOnly = strcasecmp(Option(L"RTSP_UseMediaAttrURLforSETUPOnly").c_str(), "false") != 0;
  m_bSendGetParameter = Flag(L"RTSP_SendGetParameter");
  const std::string version = Option(L"HTTPVersion");
  m_strHttpVersion = version.empty() ? "1.0" : version;
  m_bSendRr = strcasecmp(Option(L"RTCP_SendRR").c_str(), "false") != 0;
  const std::string port = Option(L"RTSPTunnelingPort");
  // Without the option the tunnel goes to the port of the network configuration.
  m_nTunnelPort = port.empty() ? m_networkConfig.GetPort() : std::atoi(port.c_str());
  m_bOnvifStreaming = Flag(L"onvif_streaming");
  m_bHasProxyList = m_options.count(L"ProxyServerList") != 0;
  m_strProxyList = Option(L"ProxyServerList");
  if (IsFirstGeneration()) {
    // Only the path, the tunnel mode and the DESCRIBE query keys are read.
    m_bSetResolutionFromSprop = m_bBase64NoCrlf = m_bPostKeepSession = m_bSessionIdHex16 = m_bSkipOptions = false;
    m_strHttpGetAccept.clear();
    m_strSetupTransport.clear();
    m_nPostContentLength = 0;  // the encoded request's real length
    m_bUseIpAddress = m_bUseIpPort = m_bMediaUrlForSetupOnly = false;
    // Among these lines only this one sends the periodic GET_PARAMETER, at the 30 second interval
    // set next.
    m_bSendGetParameter = m_line == CTunnelLine::kPanasonicH264;
    m_nKeepAliveMs = 30000;
    m_strHttpVersion = "1.1";
    m_bSendRr = false;
    m_nTunnelPort = m_networkConfig.GetPort();
    m_bOnvifStreaming = m_bHasProxyList = m_bTls = false;
    m_strProxyList.clear();
    m_strChannel = m_line == CTunnelLine::kPanasonicH264 ? Option(L"channel") : std::string();
    if (m_line == CTunnelLine::kSanyo) {
      m_strMac = GetLocalMacAddress();
      if (m_strMac == "000000000000") m_strMac.clear();
    }
  }
}

// Makes the random value that lets the server pair the GET with its POSTs, so one value serves the
// whole run. The hex form uses both words and is 16 digits long; the other form prints one word in
// decimal, at most 10 digits. Returns false when no random bytes can be had, which ThreadMain
// treats as fatal.
bool CRtspOverHttpThread::MakeSessionCookie() {
  std::uint32_t words[2] = {0, 0};
  if (RAND_bytes(reinterpret_cast<unsigned char*>(words), sizeof(words)) != 1) return false;
  char text[24];
  if (m_bSessionIdHex16)
    std::snprintf(text, sizeof(text), "%08x%08x", words[0], words[1]);
  else
    std::snprintf(text, sizeof(text), "%u", words[0]);
  m_strCookie = text;
  return true;
}

// Breaks the base64 text into lines of 76 characters with CR LF between them and none after the
// last. For example, 60 bytes encode to 80 characters, giving a line of 76, a break and a line of
// 4.
std::string CRtspOverHttpThread::EncodeBase64Lines(const std::string& text, bool noBreaks) {
  const std::string plain = Base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (noBreaks) return plain;
  std::string out;
  out.reserve(plain.size() + plain.size() / 76 * 2);
  for (std::size_t at = 0; at < plain.size(); at += 76) {
    if (at > 0) out += "\r\n";
    out.append(plain, at, 76);
  }
  return out;
}

// Only tunnelled requests are encoded; on a direct RTSP connection the text goes out as it is.
std::string CRtspOverHttpThread::EncodeRequest(const std::string& request) const {
  return m_bTunnel ? EncodeBase64Lines(request, m_bBase64NoCrlf) : request;
}

// Returns a complete header line including its CR LF. Despite the name, Basic is the fallback:
// outside the first generation the header made by BuildAuthorization comes first. A Digest answer
// covers the request URI, so BuildOptions, BuildDescribe and BuildPostBody set that URI before
// calling this.
std::string CRtspOverHttpThread::BuildBasicAuthorization(const char* method) const {
  std::string header;
  if (!IsFirstGeneration() && BuildAuthorization(method, Credentials(true), header, Credentials(false))) return header;
  return "Authorization: Basic " + EncodeBase64Lines(Credentials(true) + ":" + Credentials(false), m_bBase64NoCrlf) +
         "\r\n";
}

// Builds the headers that GET and POST have in common and leaves the block open, without the
// closing blank line, so that BuildPostBody can still add its Content-Length. Both requests must
// carry the same cookie text, which is why they share this code.
std::string CRtspOverHttpThread::BuildTunnelRequest(const char* method) {
  const bool post = std::strcmp(method, "POST") == 0;
  std::string text = std::string(method) + " " + m_strPath + m_strChannel + " HTTP/" + m_strHttpVersion + "\r\n";
  if (post) text += "Content-Type: application/x-rtsp-tunnelled\r\n";
  if (m_line == CTunnelLine::kSanyo)
    text += "x-sessioncookie: " + m_strMac + " " + m_strCookie + "\r\n";
  else
    text += "x-sessioncookie: " + m_strCookie + "\r\n";
  text += "User-Agent: " + m_strUserAgent + "\r\n";
  if (m_line == CTunnelLine::kPanasonicH264) text += "Host: " + Host() + "\r\n";
  if (!post && !m_strHttpGetAccept.empty()) text += "Accept: " + m_strHttpGetAccept + "\r\n";
  text += "Connection: Keep-Alive\r\nCache-Control: no-cache\r\n";
  text += BuildBasicAuthorization(method);
  return text;
}

std::string CRtspOverHttpThread::BuildGetRequest() { return BuildTunnelRequest("GET") + "\r\n"; }

// Returns just the HTTP header of the POST, not a body; the encoded request is passed in for its
// length. Without the tunnel the result is empty and SendCommand sends no header.
std::string CRtspOverHttpThread::BuildPostBody(const std::string& encoded) {
  if (!m_bTunnel) return std::string();
  // The POST's Digest answer names the POST's own request URI (a strict server compares it
  // with the request line); the RTSP requests go on with theirs.
  const std::string rtspUri = GetDigestUri();
  SetDigestUri(m_strPath + m_strChannel);
  std::string text = BuildTunnelRequest("POST");
  SetDigestUri(rtspUri);
  // A nonzero setting is announced whatever the request's size, so with the default of 32767 a 300
  // character request still goes out under a length of 32767. That leaves room for more requests
  // in the same POST. Zero announces the size of this one request.
  const std::size_t length = m_nPostContentLength != 0 ? m_nPostContentLength : encoded.size();
  text += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  return text;
}

// Builds the first RTSP request, with the URL form chosen by line and options: a full URL with
// port, one without, or the bare path. Building uses up a CSeq number, so a request built again
// for a retry carries the next one.
std::string CRtspOverHttpThread::BuildOptions() {
  std::string line;
  const bool sanyo = m_line == CTunnelLine::kSanyo;
  if (sanyo)
    line = "OPTIONS rtsp://" + Host() + ":80" + m_strPath + " RTSP/1.0\r\n";
  else if (m_bUseIpAddress && m_bUseIpPort)
    line = "OPTIONS rtsp://" + Host() + ":" + std::to_string(m_nTunnelPort) + m_strPath + " RTSP/1.0\r\n";
  else if (m_bUseIpAddress)
    line = "OPTIONS rtsp://" + Host() + m_strPath + " RTSP/1.0\r\n";
  else
    line = "OPTIONS " + m_strPath + m_strChannel + " RTSP/1.0\r\n";
  // The URI is cut out of the finished line so that the Digest answer covers exactly the text that
  // is sent. This has to happen before BuildBasicAuthorization runs below.
  SetDigestUri(RequestUri(line, "OPTIONS"));
  const std::string request = line + "CSeq: " + std::to_string(m_nCSeq++) + "\r\nUser-Agent: " + m_strUserAgent +
                              (sanyo ? "\r\n" : "\r\nAccept: application/sdp\r\n") +
                              BuildBasicAuthorization("OPTIONS") + "\r\n";
  return EncodeRequest(request);
}

std::string CRtspOverHttpThread::BuildDescribe() {
  const std::string query = BuildDescribeQueryText(m_options, m_motionConfig, m_nFps, m_nWidth, m_nHeight, m_nQuality);
  std::string line;
  const bool sanyo = m_line == CTunnelLine::kSanyo;
  // A query outranks the other URL forms, the Sanyo one included, and the line then carries no
  // port.
  if (!query.empty())
    line = "DESCRIBE rtsp://" + Host() + m_strPath + m_strChannel + "?" + query + " RTSP/1.0\r\n";
  else if (sanyo)
    line = "DESCRIBE rtsp://" + Host() + ":80" + m_strPath + " RTSP/1.0\r\n";
  else if (m_bUseIpPort)
    line = "DESCRIBE rtsp://" + Host() + ":" + std::to_string(m_nTunnelPort) + m_strPath + " RTSP/1.0\r\n";
  else
    line = "DESCRIBE rtsp://" + Host() + m_strPath + m_strChannel + " RTSP/1.0\r\n";
  SetDigestUri(RequestUri(line, "DESCRIBE"));
  const std::string request = line + "CSeq: " + std::to_string(m_nCSeq++) + "\r\nUser-Agent: " + m_strUserAgent +
                              (sanyo ? "\r\n" : "\r\nAccept: application/sdp\r\n") +
                              BuildBasicAuthorization("DESCRIBE") + "\r\n";
  return EncodeRequest(request);
}

// Asks for one media track. The session id is that of the track set up before, so both tracks end
// up in one session; it is empty for the first SETUP and the header is then left out.
std::string CRtspOverHttpThread::BuildSetup(const std::string& sessionId, const std::string& control) {
  std::string line;
  // The description may give a full URL for the track, which is used untouched. A relative one is
  // appended to the path: "trackID=1" under "/live" becomes "/live/trackID=1".
  if (IsAbsolute(control))
    line = "SETUP " + control + " RTSP/1.0\r\n";
  else if (m_line == CTunnelLine::kSanyo)
    line = "SETUP rtsp://" + Host() + ":80" + m_strPath + "/" + control + " RTSP/1.0\r\n";
  else if (m_bUseIpPort)
    line = "SETUP rtsp://" + Host() + ":" + std::to_string(m_nTunnelPort) + m_strPath + "/" + control + " RTSP/1.0\r\n";
  else
    line = "SETUP rtsp://" + Host() + m_strPath + "/" + control + " RTSP/1.0\r\n";
  std::string request = line + "CSeq: " + std::to_string(m_nCSeq++) + "\r\nUser-Agent: " + m_strUserAgent + "\r\n";
  request += m_strSetupTransport.empty() ? "Transport: RTP/AVP/TCP;unicast\r\n"
                                         : "Transport: " + m_strSetupTransport + "\r\n";
  request += BuildBasicAuthorization("SETUP");
  if (!sessionId.empty()) request += "Session: " + sessionId + "\r\n";
  return EncodeRequest(request + "\r\n");
}

// Starts the stream. PLAY normally names the whole presentation rather than a single track, even
// when the track has a full URL, unless the option read in ReadOptions says otherwise.
std::string CRtspOverHttpThread::BuildPlay(const std::string& sessionId, const std::string& control) {
  std::string line;
  if (IsAbsolute(control) && !m_bMediaUrlForSetupOnly)
    line = "PLAY " + control + " RTSP/1.0\r\n";
  else if (m_line == CTunnelLine::kSanyo)
    line = "PLAY rtsp://" + Host() + ":80" + m_strPath + " RTSP/1.0\r\n";
  else if (m_bUseIpPort)
    line = "PLAY rtsp://" + Host() + ":" + std::to_string(m_nTunnelPort) + m_strPath + " RTSP/1.0\r\n";
  else
    line = "PLAY rtsp://" + Host() + m_strPath + m_strChannel + " RTSP/1.0\r\n";
  const std::string range = m_line == CTunnelLine::kSanyo ? "Range: npt=0.000-\r\n" : "";
  const std::string request = line + "CSeq: " + std::to_string(m_nCSeq++) + "\r\nUser-Agent: " + m_strUserAgent +
                              "\r\n" + BuildBasicAuthorization("PLAY") + "Session: " + sessionId + "\r\n" + range +
                              "\r\n";
  return EncodeRequest(request);
}

// Builds the keep-alive request. Unlike the other builders it returns plain text, so the caller
// has to pass the result through EncodeRequest itself.
std::string CRtspOverHttpThread::BuildGetParameter(const std::string& sessionId) {
  if (m_line == CTunnelLine::kPanasonicH264)
    return "GET_PARAMETER rtsp://" + Host() + m_strPath + " RTSP/1.0\r\nCSeq: " + std::to_string(m_nCSeq++) +
           "\r\nSession: " + sessionId + "\r\nUser-Agent: " + m_strUserAgent + "\r\nAccept: application/sdp\r\n\r\n";
  std::string request = "GET_PARAMETER rtsp://" + Host() + m_strPath + " RTSP/1.0\r\nCSeq: " +
                        std::to_string(m_nCSeq++) + "\r\n" + BuildBasicAuthorization("GET_PARAMETER");
  if (!sessionId.empty()) request += "Session: " + sessionId + "\r\n";
  return request + "\r\n";
}

// Ends one track, addressing it through its control URL as SETUP does. The relative forms follow
// the address and port options as in BuildOptions, down to the bare path when neither is set.
std::string CRtspOverHttpThread::BuildTeardown(const std::string& sessionId, const std::string& control) {
  std::string line;
  if (IsAbsolute(control))
    line = "TEARDOWN " + control + " RTSP/1.0\r\n";
  else if (m_line == CTunnelLine::kSanyo)
    line = "TEARDOWN rtsp://" + Host() + m_strPath + "/" + control + " RTSP/1.0\r\n";
  else if (m_bUseIpAddress && m_bUseIpPort)
    line = "TEARDOWN rtsp://" + Host() + ":" + std::to_string(m_nTunnelPort) + m_strPath + "/" + control +
           " RTSP/1.0\r\n";
  else if (m_bUseIpAddress)
    line = "TEARDOWN rtsp://" + Host() + m_strPath + "/" + control + " RTSP/1.0\r\n";
  else
    line = "TEARDOWN " + m_strPath + m_strChannel + "/" + control + " RTSP/1.0\r\n";
  std::string request = line + "CSeq: " + std::to_string(m_nCSeq++) + "\r\nUser-Agent: " + m_strUserAgent + "\r\n" +
                        BuildBasicAuthorization("TEARDOWN");
  if (!sessionId.empty()) request += "Session: " + sessionId + "\r\n";
  return EncodeRequest(request + "\r\n");
}

// Copies the session and channel values of a SETUP reply into the record. A header that is missing
// or lacks a value leaves the record's own value standing.
void CRtspOverHttpThread::ParseReplyHeaders(const std::string& session, const std::string& transport,
                                            CRtspSession& record) {
  if (!session.empty()) {
    const std::size_t semicolon = session.find(';');
    // The id ends at the first semicolon: "12345678;timeout=60" gives the id "12345678" and a
    // timeout of 60. Without a semicolon the whole text is the id.
    record.m_strSessionId = Trim(session.substr(0, semicolon));
    if (semicolon != std::string::npos) {
      const std::size_t timeout = session.find("timeout=", semicolon);
      if (timeout != std::string::npos) record.m_nTimeout = std::atoi(session.c_str() + timeout + 8);
    }
  }
  const std::size_t at = transport.find("interleaved=");
  if (at != std::string::npos) {
    // Skips the 12 characters of "interleaved=". From "interleaved=2-3;mode=play" the value is
    // "2-3", so RTP is on channel 2 and RTCP on 3.
    const std::size_t start = at + 12;
    const std::size_t end = transport.find(';', start);
    const std::string value = transport.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t dash = value.find('-');
    record.m_nRtpChannel = std::atoi(value.c_str());
    // A single number is used for both channels, and OnInterleaved then treats what arrives there
    // as RTP.
    record.m_nRtcpChannel = dash == std::string::npos ? record.m_nRtpChannel : std::atoi(value.c_str() + dash + 1);
  }
}

// Replies come in on the media connection even when the request left through the POST, so the
// headers are read from there.
void CRtspOverHttpThread::ParseReply(CRtspSession& record, CRtpOverHttpSocket* media) const {
  if (media == nullptr) return;
  ParseReplyHeaders(media->GetHeader("session"), media->GetHeader("transport"), record);
}

// Sends one request and returns the body of its reply. In the tunnel the request leaves on the
// POST socket and the reply is awaited on the media socket; without it both are the media socket.
// The outcome is left in m_nErrorKind, 1 for a connection failure and 2 for a refusing status, and
// in m_nErrorCode. Once streaming has begun no reply is awaited, only the end of the write.
std::string CRtspOverHttpThread::SendCommand(const std::string& postHeader, const std::string& request,
                                             CRtpOverHttpSocket* media) {
  if (media == nullptr) return std::string();
  CRtpOverHttpSocket* target = media;
  bool fresh = false;
  if (m_bTunnel) {
    // The POST connection is opened on demand. It is still there from the previous command only if
    // m_bPostKeepSession is set, since otherwise the end of this method closes it.
    if (!m_pPost) {
      const int keep = m_networkConfig.GetRtpKeepBufSize() > 0 ? m_networkConfig.GetRtpKeepBufSize() : kDefaultKeepBuffer;
      m_pPost = std::make_unique<CRtpOverHttpSocket>(nullptr, keep, m_bH264, m_bTls);
      m_pPost->SetTimeoutSeconds(static_cast<unsigned>(m_networkConfig.GetTimeout()));
      bool ok = m_pPost->CreateStream();
      // The proxy list decides how the connection is made, so it has to be in place before
      // ConnectTo.
      if (ok && m_bHasProxyList) m_pPost->SetProxyServerList(m_strProxyList);
      if (ok) ok = m_pPost->ConnectTo(Host(), m_nTunnelPort);
      if (!ok) {
        m_nErrorKind = 1;
        // The code must not stay 0 after a failure, because 0 means success to the callers; -1
        // stands in when the socket recorded nothing.
        m_nErrorCode = m_pPost->m_nErrorCode != 0 ? m_pPost->m_nErrorCode.load() : -1;
        m_strReason = "Failed Send Command. Connected Error. ";
      }
      fresh = true;
    }
    target = m_pPost.get();
  }

  std::string body;
  // An error left over from before also keeps the request from being sent. RunRequest clears the
  // code ahead of each attempt, whereas Play and Teardown send with whatever is there.
  if (m_nErrorCode == 0) {
    // What remains of the previous reply is cleared before sending, or the wait below could take
    // it for the new answer. During streaming the buffer holds media and must be left alone.
    if (!media->m_bStreaming) {
      media->m_nStatusCode = 0;
      media->SetResponseReady(0);
      media->ClearBuffer();
    }
    // The HTTP header goes out once per POST connection; later requests on a kept connection
    // simply continue its body.
    if (fresh && !postHeader.empty()) target->SendRequest(postHeader);
    target->SendText(request);

    if (!media->m_bStreaming) {
      const int waited = media->WaitForResponse();
      const int status = media->m_nStatusCode;
      // A wait that succeeded but left no status is a failure as well.
      if (waited != 0 || status == 0) {
        m_nErrorKind = 1;
        m_nErrorCode = waited != 0 ? waited : (media->m_nErrorCode != 0 ? media->m_nErrorCode.load() : -1);
        m_strReason = "Success Send Command. but Recv Error. ";
      } else if (status == 200) {
        const std::string lengthText = media->GetHeader("content-length");
        // A reply without a length header is taken to have no body.
        const std::int64_t length = lengthText.empty() ? 0 : ParsePeerLength(lengthText);
        if (!IsAcceptablePeerLength(length)) {
          // The socket layer's cap: nothing allocated or read.
          m_nErrorKind = 1;
          m_nErrorCode = -4;
        } else if (length > 0) {
          const bool received = media->ReceiveBody(length);
          // The lock covers both the copy and the shift, since the buffer belongs to the socket
          // and must not change in between. With 700 bytes held and a length of 500, the first 500
          // become the body and the other 200 move to the front.
          std::lock_guard<std::recursive_mutex> hold(media->m_bufferLock);
          if (received && media->m_pBuffer != nullptr && media->m_nDataLength >= length) {
            body.assign(media->m_pBuffer.load(), static_cast<std::size_t>(length));
            // The bytes after the body stay for the next reply or the stream.
            const int rest = media->m_nDataLength - static_cast<int>(length);
            std::memmove(media->m_pBuffer.load(), media->m_pBuffer.load() + length, static_cast<std::size_t>(rest));
            media->m_nDataLength = rest;
          } else {
            m_nErrorKind = 1;
            m_nErrorCode = media->m_nErrorCode != 0 ? media->m_nErrorCode.load() : -1;
          }
        }
      } else {
        // The challenge is kept so that RunRequest can build the next attempt with a matching
        // header. The server's reason text is recorded only when the challenge could not be used.
        const bool taken = ParseChallenge(status, media->GetHeader("www-authenticate"));
        m_nErrorKind = 2;
        m_nErrorCode = status;
        if (!taken) m_strReason = media->m_strReason;
      }
    } else if (m_pPost) {
      // The write has to be finished before going on, because the reset at the end of this method
      // may close the connection with the request still in it. The wait ends on completion, on a
      // socket error or at the timeout, and 258 is the code used here and in Stream for a timeout.
      CRtpOverHttpSocket* post = m_pPost.get();
      const std::uint64_t deadline = platform::GetTickCount64() + post->m_nTimeout;
      post->Waits().WaitUntil([post] { return post->m_bWriteDone != 0 || post->m_nErrorCode != 0; }, deadline);
      if (post->m_nErrorCode != 0) {
        m_nErrorKind = 1;
        m_nErrorCode = post->m_nErrorCode;
      } else if (post->m_bWriteDone == 0) {
        m_nErrorKind = 1;
        m_nErrorCode = 258;
        std::fputs("RtpOverHttp Socket write timeout!\n", stderr);
      }
      // Without keep-alive requests the POST stays open for another half second before it may be
      // closed below. A stop cuts the pause short.
      if (!m_bSendGetParameter) PauseUnlessStopped(500);
    }
  }
  if (!m_bPostKeepSession) m_pPost.reset();
  return body;
}

// Receives one interleaved block from the media socket and sorts it by channel. A block whose
// channel matches neither record is dropped.
void CRtspOverHttpThread::OnInterleaved(int channel, const std::uint8_t* data, std::size_t length) {
  // Each record keeps its own channels; RTCP is answered by the receiver side, never queued.
  CRtspSession* records[2] = {m_pVideo.get(), m_pAudio.get()};
  for (CRtspSession* record : records) {
    if (record == nullptr || record->m_pConnection == nullptr) continue;
    // RTCP is recognised only when it has a channel of its own.
    if (channel == record->m_nRtcpChannel && record->m_nRtcpChannel != record->m_nRtpChannel) {
      ParseRtcp(*record, data, length);
      return;
    }
    if (channel != record->m_nRtpChannel) continue;
    // 12 bytes is the fixed RTP header. StampPacketTime reads the header without checking the
    // size, so this test must stay ahead of it.
    if (length < 12 || RtpPayloadStart(data, static_cast<int>(length)) < 0) return;
    auto packet = std::make_unique<CRtspData>(data, static_cast<int>(length));
    packet->m_nTag = channel;
    // After a clock jump the packet's time is of no use, so the packet is dropped. The flag makes
    // Stream end with an error on its next pass.
    if (StampPacketTime(*record, *packet)) {
      m_bClockChanged = 1;
      return;
    }
    record->m_pConnection->QueuePacket(std::move(packet));
    return;
  }
}

}  // namespace tunnel

namespace tunnel {
namespace {

// Seconds since the Unix epoch, in steps of a millisecond.
double WallNow() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count()) /
         1000.0;
}

// Leaves out 72 to 95. SetupMedia narrows the range further, to 96 and above, for the first
// generation lines.
bool IsVideoPayload(int pt) { return (pt >= 33 && pt <= 71) || (pt >= 96 && pt <= 127); }

}  // namespace

std::string CRtspOverHttpThread::BuildPictureWidthRequest() const {
  const std::string path = Option(L"obj_getwidth");
  if (path.empty()) return std::string();
  return "GET " + path + " HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nHost: " + Host() + "\r\n" +
         BuildBasicAuthorization("GET") + "\r\n";
}

// Fetches the text in which PictureWidth later looks for the width. Both "no such query for this
// camera" and status 204 count as success with an empty answer, and the size then comes from
// elsewhere.
bool CRtspOverHttpThread::QueryPictureWidth() {
  m_strWidthAnswer.clear();
  const std::string request = BuildPictureWidthRequest();
  if (request.empty()) return true;  // a camera model without the query keeps the description's size
  const CHttpGetAnswer answer = SendHttpRequest(m_networkConfig, request, true);
  if (answer.status == 200) {
    m_strWidthAnswer = answer.body;
    return true;
  }
  if (answer.status == 204) return true;
  m_nErrorKind = answer.status != 0 ? 2 : 1;
  m_nErrorCode = answer.status != 0 ? answer.status : (answer.errorCode != 0 ? answer.errorCode : -1);
  return false;
}

// Reads the number between the two configured key texts. With the start key "width=" and the end
// key "&", the answer "width=640&height=480" gives 640. Returns 0, meaning unknown, when there is
// no answer, no start key or no match, or when no number follows.
int CRtspOverHttpThread::PictureWidth() const {
  if (m_strWidthAnswer.empty()) return 0;
  std::string start = Option(L"getwidth_key_start");
  if (m_nQuality > 90000) start += "_" + std::to_string(m_nQuality);
  const std::string end = Option(L"getwidth_key_end");
  if (start.empty()) return 0;
  const std::size_t at = m_strWidthAnswer.find(start);
  if (at == std::string::npos) return 0;
  const std::size_t from = at + start.size();
  const std::size_t to = end.empty() ? std::string::npos : m_strWidthAnswer.find(end, from);
  return std::atoi(m_strWidthAnswer.substr(from, to == std::string::npos ? std::string::npos : to - from).c_str());
}

bool CRtspOverHttpThread::OpenMediaConnection() {
  // A tunnel GET answered 401 with a Digest challenge goes again with the Digest header, as the
  // RTSP requests do (at most three times in all).
  for (int attempt = 0;; ++attempt) {
    if (ConnectMedia()) return true;
    // Only a refused tunnel GET with a Digest challenge is worth another try. The flag is cleared
    // at the start of each ConnectMedia, so a challenge from an earlier attempt cannot cause a
    // retry.
    if (!m_bTunnel || IsFirstGeneration() || m_nErrorKind != 2 || m_nErrorCode != 401 || !m_bGetChallenged ||
        !HandleStatus(401, attempt, [this](int ms) { return PauseUnlessStopped(ms); }))
      return false;
    // ConnectMedia does not clear these on success, and a 401 left here would keep SendCommand
    // from sending.
    m_nErrorKind = 0;
    m_nErrorCode = 0;
  }
}

// Makes a single attempt at the media connection and, in the tunnel, its GET. On failure m_pMedia
// is null again, and ThreadMain relies on that to skip the requests that follow.
bool CRtspOverHttpThread::ConnectMedia() {
  m_bGetChallenged = false;
  const int keep = m_networkConfig.GetRtpKeepBufSize() > 0 ? m_networkConfig.GetRtpKeepBufSize() : kDefaultKeepBuffer;
  m_pMedia = std::make_unique<CRtpOverHttpSocket>(this, keep, m_bH264, m_bTls);
  m_pMedia->SetTimeoutSeconds(static_cast<unsigned>(m_networkConfig.GetTimeout()));
  if (!m_pMedia->CreateStream()) {
    m_nErrorKind = 1;
    m_nErrorCode = -1;
    m_pMedia.reset();
    return false;
  }
  if (m_bHasProxyList) m_pMedia->SetProxyServerList(m_strProxyList);
  int size = 1048576;
  // Set before connecting because TCP settles its window scaling during the handshake. The result
  // is ignored, as the connection also works with a smaller buffer.
  setsockopt(m_pMedia->m_hSocket.load(), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  // Without the tunnel the connection goes to 554, the standard RTSP port, whatever port is
  // configured.
  if (!m_pMedia->ConnectTo(Host(), m_bTunnel ? m_nTunnelPort : 554)) {
    m_nErrorKind = 1;
    m_nErrorCode = m_pMedia->m_nErrorCode != 0 ? m_pMedia->m_nErrorCode.load() : -1;
    m_pMedia.reset();
    return false;
  }
  // The width is asked for now because UpdateVideoConfig needs the answer as soon as the
  // description arrives.
  if (m_line == CTunnelLine::kPanasonicH264 && !QueryPictureWidth()) {
    m_pMedia.reset();
    return false;
  }
  if (!m_bTunnel) return true;
  m_pMedia->m_nStatusCode = 0;
  m_pMedia->SetResponseReady(0);
  m_pMedia->ClearBuffer();
  SetDigestUri(m_strPath + m_strChannel);  // the GET's own request URI
  m_pMedia->SendRequest(BuildGetRequest());
  const int waited = m_pMedia->WaitForResponse();
  const int status = m_pMedia->m_nStatusCode;
  if (waited == 0 && status == 401)
    m_bGetChallenged = ParseChallenge(status, m_pMedia->GetHeader("www-authenticate")) && Challenge().count("digest") != 0;
  if (waited != 0 || status != 200) {
    // Kind 2 is kept for a real status from the server; a failed wait or a missing status is a
    // connection error.
    m_nErrorKind = waited != 0 || status == 0 ? 1 : 2;
    m_nErrorCode = waited != 0 ? waited : (status != 0 ? status : -1);
    m_strReason = m_pMedia->m_strReason;
    m_pMedia.reset();
    return false;
  }
  return true;
}

// Sends a request and repeats it for as long as HandleStatus asks for another attempt. It takes a
// builder rather than finished text because each attempt needs a new CSeq and an authorization
// that answers the latest challenge.
std::string CRtspOverHttpThread::RunRequest(const std::function<std::string()>& build) {
  std::string body;
  for (int attempt = 0;; ++attempt) {
    m_nErrorKind = 0;
    m_nErrorCode = 0;
    const std::string request = build();
    body = SendCommand(BuildPostBody(request), request, m_pMedia.get());
    if (IsFirstGeneration()) break;  // a 401 or 406 is not retried
    if (!HandleStatus(m_nErrorCode, attempt,
                      [this](int ms) { return PauseUnlessStopped(ms); }))
      break;
  }
  return body;
}

// Walks the tracks of the description and sends SETUP for the wanted ones: media mode 1 takes
// video, 2 audio and 3 both. A record is created only after its SETUP succeeded, so Play, Teardown
// and OnInterleaved can read a null record as "no such track". The first error ends the walk.
void CRtspOverHttpThread::SetupMedia(const std::string& sdp) {
  const std::string url = "rtsp://" + Host() + m_strPath;
  SdpSessionPtr session(ParseSdp(sdp.c_str(), url.c_str(), static_cast<int>(sdp.size())));
  if (!session) return;
  for (SdpMedia* media = session->firstMedia; media != nullptr && m_nErrorKind == 0; media = media->next) {
    const std::string type = media->mediaType, protocol = media->protocol, encoding = media->encodingName;
    const std::string control = media->control;
    if (type == "video" && protocol == "RTP/AVP" && (encoding == "MP4V-ES" || encoding == "H264") &&
        IsVideoPayload(media->payloadType) && (!IsFirstGeneration() || media->payloadType >= 96)) {
      m_strVideoEncoding = encoding;
      // Noted even when the mode leaves video out, because the mode is tested only on the next
      // line.
      m_pMedia->m_nVideoPayloadType = media->payloadType;
      if (m_nMediaMode != 1 && m_nMediaMode != 3) continue;
      m_bMotionEnabled = true;
      // Runs before SETUP so that the callback knows the stream's size and parameter sets before
      // OnEnterWork and the first frame.
      UpdateVideoConfig(sdp, *media);
      // When the description lists audio first, video joins the session that audio opened.
      const std::string audioId = m_pAudio ? m_pAudio->m_strSessionId : std::string();
      RunRequest([&] { return BuildSetup(audioId, control); });
      if (m_nErrorKind != 0) break;
      // A description without a usable clock rate gets 90000 for video; audio below falls back to
      // 8000. The rate is a divisor in the time calculation, so it must not be 0.
      const unsigned rate = media->clockRate < 1 ? 90000u : static_cast<unsigned>(media->clockRate);
      m_pVideo = std::make_unique<CRtspSession>(m_pMedia.get(), control, media->payloadType, rate);
      ResetReceiverStatistics(*m_pVideo);
      ParseReply(*m_pVideo, m_pMedia.get());
      if (m_pMotionCallback) m_pMotionCallback->OnEnterWork(KestraLib::CTimeStamp());
    } else if (type == "audio" && protocol == "RTP/AVP") {
      m_strAudioEncoding = encoding;
      if (m_nMediaMode != 2 && m_nMediaMode != 3) continue;
      m_bAudioEnabled = true;
      // With nobody to take the sound, no SETUP is sent and the camera is not asked for the track.
      if (!m_pAudioCallback) continue;
      const std::string videoId = m_pVideo ? m_pVideo->m_strSessionId : std::string();
      RunRequest([&] { return BuildSetup(videoId, control); });
      if (m_nErrorKind != 0) break;
      const unsigned rate = media->clockRate < 1 ? 8000u : static_cast<unsigned>(media->clockRate);
      m_pAudio = std::make_unique<CRtspSession>(m_pMedia.get(), control, media->payloadType, rate);
      ResetReceiverStatistics(*m_pAudio);
      if (media->clockRate >= 1) UpdateAudioConfig(sdp);
      ParseReply(*m_pAudio, m_pMedia.get());
      m_pAudioCallback->OnEnterWork(KestraLib::CTimeStamp());
    }
  }
}

// Settles the picture size from several sources, each later one overriding the earlier: the
// configured size, the description, the camera's own width answer or "Reso" text, and finally the
// SPS if that option is on.
void CRtspOverHttpThread::UpdateVideoConfig(const std::string& sdp, const SdpMedia& media) {
  int width = m_nWidth, height = m_nHeight;
  if (media.videoFormat) {
    // A format entry that lacks a dimension falls back to 320 by 240, each side on its own.
    width = media.videoFormat->width != 0 ? media.videoFormat->width : 320;
    height = media.videoFormat->height != 0 ? media.videoFormat->height : 240;
  }
  const bool hasSize = media.videoFormat && media.videoFormat->width != 0 && media.videoFormat->height != 0;
  if (m_line == CTunnelLine::kPanasonicH264 && PictureWidth() > 0) {
    width = PictureWidth();
    // The camera reports only a width, so the height is derived as 4:3: 640 gives 480.
    height = width * 3 / 4;
  }
  if (m_line == CTunnelLine::kSanyo && !hasSize) {
    // "Reso=W:H;" in the description.
    const std::size_t at = sdp.find("Reso=");
    if (at != std::string::npos) {
      // The 5 skips "Reso=". From "Reso=640:480;" the width is read at that point and the height
      // after the colon, and atoi stops at the semicolon. Both must be positive or neither is
      // used.
      const std::size_t colon = sdp.find(':', at + 5);
      const int w = std::atoi(sdp.c_str() + at + 5);
      const int h = colon == std::string::npos ? 0 : std::atoi(sdp.c_str() + colon + 1);
      if (w > 0 && h > 0) {
        width = w;
        height = h;
      }
    }
  }
  m_strSprop = ExtractSpropParameterSets(sdp);
  if (m_bSetResolutionFromSprop && !m_strSprop.empty()) {
    const H264SpsInfo sps = ParseH264Sps(m_strSprop);
    if (GetSpsWidth(sps) > 0 && GetSpsHeight(sps) > 0) {
      width = GetSpsWidth(sps);
      height = GetSpsHeight(sps);
    }
  }
  ReplaceMotionConfig(width, height, L"sprop-parameter-sets", m_strSprop);
  // The stream's texts are applied afresh over the description's.
  m_strStreamSprop.clear();
  m_strSequenceHeader.clear();
}

// Replaces the configuration with one that has a new size and one changed decoder parameter; the
// other parameters are carried over. A size that is not positive means "keep the current one", as
// UpdateSequenceHeader uses it. The callback hears of it only if something really changed.
void CRtspOverHttpThread::ReplaceMotionConfig(int width, int height, const wchar_t* key, const std::string& value) {
  KestraLib::CMotionConfig sized =
      width > 0 && height > 0 ? KestraLib::CMotionConfig(m_motionConfig, width, height) : m_motionConfig;
  std::map<std::wstring, std::wstring> parameters;
  sized.GetDecodeParams(parameters, L"");
  parameters[key] = KestraLib::NarrowToWide(value);
  const KestraLib::CMotionConfig updated(sized, parameters);
  if (updated != m_motionConfig) {
    m_motionConfig = updated;
    if (m_pMotionCallback) m_pMotionCallback->OnAfterChangeMotionConfig(m_motionConfig);
  }
}

void CRtspOverHttpThread::UpdateSpropFromStream(const std::vector<std::uint8_t>& accessUnit) {
  // Cameras that send an Annex-B byte stream after two bytes of their own carry their parameter
  // sets in it (RFC 6184 payloads take theirs from the description). The access unit is that
  // stream without the two bytes of each packet, which would otherwise end the SPS or PPS of a
  // packet of its own.
  const std::uint8_t* stream = accessUnit.data();
  const std::size_t length = accessUnit.size();
  H264AccessUnitInfo head;
  if (!ScanH264AccessUnitHead(stream, length, head) || (head.flags & kH264SpsSeen) == 0) return;
  std::string sprop;
  BuildSpropFromAccessUnit(stream, length, sprop);
  if (sprop.empty() || sprop == m_strStreamSprop) return;  // every IDR repeats the sets: applied already
  const H264SpsInfo sps = ParseH264Sps(sprop);
  const int width = GetSpsWidth(sps), height = GetSpsHeight(sps);
  // Leaving here without storing the text means the next access unit that carries parameter sets
  // is tried again.
  if (width <= 0 || height <= 0) return;
  m_strSprop = m_strStreamSprop = sprop;
  ReplaceMotionConfig(width, height, L"sprop-parameter-sets", sprop);
}

// For MPEG-4 the decoder setup travels in the stream itself, and this passes it on as a parameter.
// Frames without a sequence start, or with no header bytes ahead of the picture, are skipped.
void CRtspOverHttpThread::UpdateSequenceHeader(const std::vector<std::uint8_t>& frame) {
  MyCamera::Mpeg4FrameInfo info;
  if (!MyCamera::ScanMpeg4Frame(frame.data(), frame.size(), info) || (info.flags & MyCamera::kMpeg4VosSeen) == 0 ||
      info.vopOffset <= info.vosOffset)
    return;
  // The headers before the first picture, in base64 without padding.
  std::string header = Base64Encode(frame.data() + info.vosOffset, static_cast<std::size_t>(info.vopOffset - info.vosOffset));
  while (!header.empty() && header.back() == '=') header.pop_back();
  if (header == m_strSequenceHeader) return;  // repeated with each key frame: applied already
  m_strSequenceHeader = header;
  ReplaceMotionConfig(0, 0, L"sequence_header", header);
}

void CRtspOverHttpThread::UpdateAudioConfig(const std::string& sdp) {
  const std::string config = ExtractAacConfig(sdp);
  if (config.empty()) return;
  const KestraLib::CAudioConfig updated(m_audioConfig, {{L"config", KestraLib::NarrowToWide(config)}});
  if (updated != m_audioConfig) {
    m_audioConfig = updated;
    if (m_pAudioCallback) m_pAudioCallback->OnAfterChangeAudioConfig(m_audioConfig);
  }
}

// Sends one PLAY for each track that was set up, all with the same session id, preferably the
// video track's.
void CRtspOverHttpThread::Play() {
  if (!m_pMedia || (!m_pVideo && !m_pAudio)) return;
  const std::string id = m_pVideo ? m_pVideo->m_strSessionId : m_pAudio->m_strSessionId;
  for (CRtspSession* record : {m_pVideo.get(), m_pAudio.get()}) {
    if (record == nullptr) continue;
    const std::string request = BuildPlay(id, record->m_strControl);
    // Must be set before sending: media may follow at once, and SendCommand must then neither
    // clear the buffer nor wait for a reply in it. The reply to PLAY is therefore not examined.
    m_pMedia->m_bStreaming = 1;
    SendCommand(BuildPostBody(request), request, m_pMedia.get());
  }
}

// Each track is ended under its own session id. It runs after Stream, so SendCommand is still in
// streaming mode and waits just for the write.
void CRtspOverHttpThread::Teardown() {
  if (!m_pMedia) return;
  for (CRtspSession* record : {m_pVideo.get(), m_pAudio.get()}) {
    if (record == nullptr) continue;
    const std::string request = BuildTeardown(record->m_strSessionId, record->m_strControl);
    SendCommand(BuildPostBody(request), request, m_pMedia.get());
  }
}

// Gives the packet its time in seconds and updates the reception statistics used by the receiver
// reports. Returns true when the camera's clock has jumped. The caller must have made sure of a
// full RTP header, since bytes 2 to 7 are read unchecked.
bool CRtspOverHttpThread::StampPacketTime(CRtspSession& record, CRtspData& packet) {
  const std::uint8_t* d = packet.m_pData.get();
  const std::uint32_t ts = (std::uint32_t{d[4]} << 24) | (std::uint32_t{d[5]} << 16) | (std::uint32_t{d[6]} << 8) | d[7];
  const double rate = record.m_nClockRate > 0 ? record.m_nClockRate : 90000.0;
  const double now = Now();
  // The configured seconds turned into clock ticks: 10 seconds at 90000 are 900000 ticks.
  const double threshold = m_networkConfig.GetThresholdCameraClockChange() * rate;
  bool jumped = false;
  // The anchor is renewed from time to time because a 32-bit timestamp distance is ambiguous
  // beyond half its range. At 90000 ticks a second, 10800 seconds are 972000000 ticks, well below
  // 2147483648.
  if (!record.m_bAnchored || now - record.m_dAnchorTime > (IsFirstGeneration() ? 36000.0 : 10800.0)) {
    record.m_bAnchored = true;
    record.m_dAnchorTime = now;
    record.m_nAnchorTimestamp = ts;
  } else {
    // Unsigned subtraction carries across the wrap: from 0xFFFFFFF0 to 0x00000010 is 32 ticks
    // forward. Whichever direction is shorter is compared with the threshold, so small steps back
    // from reordering are no jump.
    const std::uint32_t forward = ts - record.m_nPreviousTimestamp;
    const std::uint32_t back = record.m_nPreviousTimestamp - ts;
    if ((forward < 2147483647u && forward > threshold) || (forward >= 2147483647u && back > threshold)) jumped = true;
  }
  record.m_nPreviousTimestamp = ts;

  // Sequence numbers with their wraps (RFC 3550 appendix A.1, without the probation).
  const std::uint16_t sequence = static_cast<std::uint16_t>((d[2] << 8) | d[3]);
  if (!record.m_bSequenceSet) {
    record.m_bSequenceSet = true;
    record.m_nBaseSeq = sequence;
    record.m_nMaxSeq = sequence;
  } else if (static_cast<std::uint16_t>(sequence - record.m_nMaxSeq) < 0x8000) {
    // Ahead by less than half the range and yet a smaller number means the 16-bit counter wrapped:
    // 65535 followed by 0 adds 65536 to the cycles. A late packet reaches neither this nor the new
    // maximum.
    if (sequence < record.m_nMaxSeq) record.m_nCycles += 0x10000;
    record.m_nMaxSeq = sequence;
  }
  // Late and repeated packets count too, which is how the loss computed in
  // BuildReceiverReportBlock can become negative.
  ++record.m_nReceived;

  double referenceArrival = 0.0, referenceWall = 0.0;
  // ParseRtcp writes the sender report fields under this same lock.
  std::lock_guard<std::mutex> hold(m_sessionLock);
  // With a sender report at hand, time is counted from the first report noted for either track,
  // which puts sound and picture on one scale. If that one arrived at 1000.0 with camera time
  // 5000.0, and the latest says 5010.0, a packet 45000 ticks later at 90000 gets 1000 + 10 + 0.5 =
  // 1010.5.
  if (record.m_dSrWallTime != 0.0 && m_pFirstReport->Get(&referenceArrival, &referenceWall)) {
    const double a = std::fabs(record.m_dSrArrival - referenceArrival);
    const double b = std::fabs(record.m_dSrWallTime - referenceWall);
    // Between two reports the camera's clock and ours should advance equally. If 60 seconds pass
    // here and 3660 there, the difference of 3600 is held against the threshold.
    if (std::fabs(a - b) > m_networkConfig.GetThresholdCameraClockChange()) jumped = true;
    const std::uint32_t after = ts - record.m_nSrRtpTimestamp;
    // A packet may be older than the report, so a distance above half the range is taken as
    // negative.
    const double offset = after <= 0x80000000u ? static_cast<double>(after)
                                               : -static_cast<double>(record.m_nSrRtpTimestamp - ts);
    packet.m_dTime = referenceArrival + (record.m_dSrWallTime - referenceWall) + offset / rate;
  } else {
    // Before the first report the time runs from the arrival of the anchor packet and the ticks
    // since then.
    const std::uint32_t ahead = ts - record.m_nAnchorTimestamp;
    const double delta = ahead <= 0x80000000u ? static_cast<double>(ahead)
                                              : -static_cast<double>(record.m_nAnchorTimestamp - ts);
    packet.m_dTime = record.m_dAnchorTime + delta / rate;
  }

  // Arrival is expressed in the track's own clock units so that it can be subtracted from the
  // timestamp. The narrowing keeps the low 32 bits, which is enough because only differences
  // matter.
  const std::uint32_t arrival = static_cast<std::uint32_t>(static_cast<std::int64_t>((now - record.m_dStatisticsStart) * rate));
  const std::int32_t transit = static_cast<std::int32_t>(arrival - ts);
  // The first packet is compared with itself, giving a step of 0. Otherwise the arbitrary offset
  // between the two clocks would enter the jitter.
  if (!record.m_bTransitSet) {
    record.m_bTransitSet = true;
    record.m_nTransit = transit;
  }
  const std::int64_t step = std::llabs(static_cast<std::int64_t>(transit) - record.m_nTransit);
  record.m_nTransit = transit;
  // The jitter is held at 16 times its value to keep the fraction in integers, and the report
  // divides it again. With 160 held and a step of 26, it becomes 160 + 26 - 10 = 176, reported as
  // 11.
  record.m_nJitter = static_cast<std::uint32_t>(record.m_nJitter + static_cast<std::uint32_t>(step) - ((record.m_nJitter + 8) >> 4));
  return jumped;
}

}  // namespace tunnel

#include "KestraLib/BinaryBlock.h"
#include "net/ExceptionParse.h"

namespace tunnel {
namespace {

// Splits seconds into whole seconds and milliseconds: 12.5 becomes 12 and 500. Rounding down keeps
// the fraction from going negative, and the limit keeps the milliseconds within 999.
KestraLib::CTimeStamp StampOf(double seconds) {
  const double whole = std::floor(seconds);
  return KestraLib::CTimeStamp(static_cast<std::int64_t>(whole),
                               std::min(999, static_cast<int>((seconds - whole) * 1000.0)));
}

}  // namespace

// Replaces the path that SetKeyValues worked out, so it has to run after the options and before
// the first request. A failing call throws, and ThreadMain's handler then reports the setup as
// failed.
void CRtspOverHttpThread::AskOnvifBridge() {
  m_onvif.Reset(CreateOnvifBridge());
  std::string path;
  if (IOnvifBridge* bridge = m_onvif.Get()) {
    // Only builds the exception; the throw stays at the call that failed.
    const auto fail = [this](const wchar_t* call, HRESULT hr) {
      wchar_t text[96];
      std::swprintf(text, 96, L"ONVIF bridge %ls failed (HRESULT 0x%08X)", call, static_cast<unsigned>(hr));
      return KestraLib::CException_NetworkError(SessionRevision(), "RtspOverHttpThread", __LINE__, text);
    };
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = bridge->Connect(platform::CBstr(m_networkConfig.GetServer()), m_networkConfig.GetPort(),
                                 platform::CBstr(m_networkConfig.GetUser()),
                                 platform::CBstr(m_networkConfig.GetPassword()), 0, &ok);
    if (FAILED(hr)) throw fail(L"Connect", hr);
    platform::CBstr uri;
    hr = bridge->GetStreamUri(OnvifProfileNumber(m_nQuality), platform::CBstr(L"RTP_Unicast"),
                              platform::CBstr(L"RTSP"), uri.Receive());
    if (FAILED(hr)) throw fail(L"GetStreamUri", hr);
    path = KestraLib::WideToNarrow(uri.ToWide());
  }
  // The bridge's answer when it gave one, else the camera's fixed tunnel path.
  m_strPath = path.empty() ? "/rtsp_tunnel?h26x=4&line=1&inst=2" : path;
}

void CRtspOverHttpThread::ReportEnd(const std::exception* error) {
  rtsp::ReportStreamEnd(m_pMotionCallback, m_pAudioCallback, error, m_bDisabled);
}

// Hands one frame to its callback. Sound is recognised by channel and payload type together. For
// H.264 the data delivered is the access unit gathered by GetFrame, and while that is empty
// nothing goes out; for MPEG-4 it is the frame itself.
void CRtspOverHttpThread::Deliver(TunnelFrame& frame, std::vector<std::uint8_t>& accessUnit) {
  const KestraLib::CTimeStamp time = StampOf(frame.time);
  const bool audio = m_pAudio && frame.channel == m_pAudio->m_nRtpChannel && frame.payloadType == m_pAudio->m_nPayloadType;
  if (audio) {
    if (m_bAudioEnabled && m_pAudioCallback)
      m_pAudioCallback->OnAfterTakeAudioBinary(std::make_unique<KestraLib::CBinary>(
          KestraLib::CBinaryBlockAlloc::CreateCopy(frame.data.data(), static_cast<std::uint32_t>(frame.data.size()), time)));
    // Leaves before the access unit is cleared, so video bytes held there are not lost to a sound
    // frame in between.
    return;
  }
  if (!m_pVideo || frame.channel != m_pVideo->m_nRtpChannel) return;
  // The configuration is brought up to date first, so the callback learns of a new size before it
  // gets the picture that has it.
  if (m_bH264 && frame.byteStream && !accessUnit.empty())
    UpdateSpropFromStream(accessUnit);
  else if (!m_bH264)
    UpdateSequenceHeader(frame.data);
  const std::vector<std::uint8_t>& bytes = m_bH264 ? accessUnit : frame.data;
  if (!bytes.empty() && m_bMotionEnabled && m_pMotionCallback)
    m_pMotionCallback->OnAfterTakeMotionBinary(std::make_unique<KestraLib::CBinary>(
        KestraLib::CBinaryBlockAlloc::CreateCopy(bytes.data(), static_cast<std::uint32_t>(bytes.size()), time)));
  // GetFrame is given this same vector again, and what was just delivered must not be delivered
  // twice.
  accessUnit.clear();
}

// Delivers frames until something ends the stream. Returns true only for an overflow of the
// receive queue. False means a requested stop, which sets no error here, or a failure described in
// m_nErrorKind and m_nErrorCode.
bool CRtspOverHttpThread::Stream() {
  std::uint64_t lastData = platform::GetTickCount64();
  std::uint64_t lastKeepAlive = lastData;
  std::vector<std::uint8_t> accessUnit;
  for (;;) {
    if (IsRequiredStop()) return false;
    if (m_pMedia->m_bClosed || m_pMedia->m_nErrorCode != 0) {
      m_nErrorKind = 1;
      m_nErrorCode = -1;
      return false;
    }
    if (m_pMedia->IsOverflowed()) return true;
    // Raised by OnInterleaved when StampPacketTime finds a jump.
    if (m_bClockChanged) {
      m_nErrorKind = 2;
      m_nErrorCode = 15;
      return false;
    }
    std::unique_ptr<TunnelFrame> frame = m_pMedia->GetFrame(&accessUnit);
    if (!frame) {
      // The time runs from the last pass that found a frame, so a connection that stays open but
      // brings no frames ends here.
      if (platform::GetTickCount64() - lastData > m_pMedia->m_nTimeout) {
        m_nErrorKind = 1;
        m_nErrorCode = 258;
        return false;
      }
    } else {
      lastData = platform::GetTickCount64();
    }
    // Takes out what is queued before sleeping. Stop and overflow are tested again inside because
    // a steady stream could hold the loop for a long time.
    while (frame) {
      if (IsRequiredStop()) return false;
      if (m_pMedia->IsOverflowed()) return true;
      // Tested only while frames are being handled. The interval starts again after the requests
      // for both tracks are sent.
      if (m_bSendGetParameter && platform::GetTickCount64() - lastKeepAlive > static_cast<std::uint64_t>(m_nKeepAliveMs)) {
        for (CRtspSession* record : {m_pVideo.get(), m_pAudio.get()}) {
          if (record == nullptr) continue;
          const std::string request = EncodeRequest(BuildGetParameter(record->m_strSessionId));
          SendCommand(BuildPostBody(request), request, m_pMedia.get());
        }
        lastKeepAlive = platform::GetTickCount64();
      }
      Deliver(*frame, accessUnit);
      frame = m_pMedia->GetFrame(&accessUnit);
    }
    if (!PauseUnlessStopped(10)) return false;
  }
}

// The whole life of the worker, from the options to the final report. Each stage checks m_pMedia
// and the error members left by the one before it, so after a failure the rest falls through to
// the common clean-up. Exceptions end in the handler below and do not leave the thread.
void CRtspOverHttpThread::ThreadMain() {
  try {
    ReadOptions();
    m_nCSeq = 1;
    m_nErrorKind = 0;
    m_nErrorCode = 0;
    if (m_bOnvifStreaming) AskOnvifBridge();
    const KestraLib::CTimeStamp start;
    KestraLib::INetworkThreadCallback* callbacks[2] = {m_pMotionCallback, m_pAudioCallback};
    // The callbacks get the start events before the connection is tried, so they see them even
    // when connecting fails.
    for (KestraLib::INetworkThreadCallback* callback : callbacks) {
      if (callback == nullptr) continue;
      callback->OnAfterThreadStart(start);
      callback->OnEnterEnable(start);
      callback->OnEnterConnect(start);
    }
    // Comes before the connection because the GET already carries the cookie.
    if (!MakeSessionCookie()) throw KestraLib::CException_FatalSystemError(SessionRevision(), "RtspOverHttpThread", __LINE__, L"No random session cookie");
    // The result is not needed here: a failure leaves m_pMedia null and the error set, and the
    // stages below test those.
    OpenMediaConnection();
    if (m_pMedia) {
      if (!m_bSkipOptions)
        RunRequest([this] { return BuildOptions(); });
      else
        m_nErrorKind = 0;
    }
    if (m_pMedia && m_nErrorKind == 0) {
      const std::string sdp = RunRequest([this] { return BuildDescribe(); });
      if (m_nErrorKind == 0 && !sdp.empty()) SetupMedia(sdp);
    }
    if (m_nErrorKind == 0) Play();
    // Says that the setup is over, not that it went well; it is set on failure too.
    m_bSetupFinished = 1;

    bool streamed = false, overflow = false;
    if (m_pMedia && (m_pVideo || m_pAudio) && m_nErrorCode == 0) {
      streamed = true;
      overflow = Stream();
      Teardown();
      PauseUnlessStopped(10);
    }
    // The sockets go before the track records. The media socket calls OnInterleaved, which reads
    // those records, and so they have to outlive it. The handler below keeps the same order.
    m_pMedia.reset();
    m_pPost.reset();
    m_bSetupFinished = 1;
    // Errors that appear while a requested stop closes the stream are not reported as failures.
    if (streamed && IsRequiredStop()) m_nErrorCode = 0;

    std::unique_ptr<KestraLib::CException> error;
    // A recorded error takes precedence over an overflow. With neither, ReportEnd gets null for a
    // normal end.
    if (m_nErrorCode != 0)
      error = CExceptionParse::CreateException(m_nErrorKind, m_nErrorCode, KestraLib::NarrowToWide(m_strReason),
                                               "RtspOverHttpThread", SessionRevision(), 1816);
    else if (overflow)
      error = std::make_unique<KestraLib::CException_SystemOverloadError>(SessionRevision(), "RtspOverHttpThread", 1820, L"");
    ReportEnd(error.get());
    m_pVideo.reset();
    m_pAudio.reset();
  } catch (const std::exception& caught) {
    // An unexpected failure: the setup counts as failed and each callback hears of it once.
    m_bSetupFailed = 1;
    m_bSetupFinished = 1;
    m_pMedia.reset();
    m_pPost.reset();
    m_pVideo.reset();
    m_pAudio.reset();
    ReportEnd(&caught);
  }
}

}  // namespace tunnel

namespace tunnel {
namespace {

// Reads byte by byte, so the address needs no alignment and the host's byte order plays no part.
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void PutBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
// The seconds between the NTP epoch of 1900 and the Unix epoch of 1970.
constexpr double kNtpToUnix = 2208988800.0;

}  // namespace

// A clock set in m_clock replaces the system time for all time calculations of the tracks.
double CRtspOverHttpThread::Now() const { return m_clock ? m_clock() : WallNow(); }

// Starts the counting over but leaves the anchor and the sender report fields alone. It takes no
// lock itself, because BuildReceiverReportBlock calls it while holding m_sessionLock, which cannot
// be locked twice.
void CRtspOverHttpThread::ResetReceiverStatistics(CRtspSession& record) {
  record.m_bSequenceSet = false;
  record.m_nMaxSeq = 0;
  record.m_nCycles = record.m_nBaseSeq = record.m_nReceived = record.m_nExpectedPrior = record.m_nReceivedPrior = 0;
  record.m_nJitter = 0;
  record.m_bTransitSet = false;
  record.m_nTransit = 0;
  record.m_dStatisticsStart = Now();
  // Chosen once and then used in the reports of both tracks.
  if (m_nOwnSsrc == 0) m_nOwnSsrc = static_cast<std::uint32_t>(platform::GetTickCount64());
}

// Walks the packets of one compound RTCP block, notes what a sender report says about time, and
// answers with a receiver report when it met a report or a source description.
void CRtspOverHttpThread::ParseRtcp(CRtspSession& record, const std::uint8_t* data, std::size_t length) {
  bool seen = false;
  std::size_t at = 0;
  bool first = true;
  while (at + 4 <= length) {
    const std::uint8_t* p = data + at;
    if ((p[0] >> 6) != 2) break;
    const int type = p[1];
    // The length field counts 32-bit words less one: a value of 6 means 28 bytes.
    const std::size_t size = 4 * (std::size_t{static_cast<std::uint16_t>((p[2] << 8) | p[3])} + 1);
    if (at + size > length) break;  // a length past the bytes held ends the walk
    // A valid compound block begins with a sender or receiver report without padding; anything
    // else is ignored as a whole.
    if (first && ((p[0] & 0x20) != 0 || (type != 200 && type != 201))) return;
    first = false;
    // 28 bytes cover the header, the sender's id and the sender information read below.
    if (type == 200 && size >= 28) {
      const double now = Now();
      std::lock_guard<std::mutex> hold(m_sessionLock);
      // Kept in network byte order, as it is only compared and copied back into the report.
      std::memcpy(&record.m_nSrSsrc, p + 4, 4);
      record.m_nSrNtpSeconds = Be32(p + 8);
      record.m_nSrNtpFraction = Be32(p + 12);
      record.m_nSrRtpTimestamp = Be32(p + 16);
      record.m_dSrArrival = now;
      record.m_dSrWallTime = record.m_nSrNtpSeconds - kNtpToUnix + record.m_nSrNtpFraction / 4294967295.0;
      // Keeps the first report of either track as the common reference for StampPacketTime.
      m_pFirstReport->NoteIfUnset(now, record.m_dSrWallTime);
      seen = true;
    } else if (type == 201 || type == 202) {
      seen = true;
    } else if (type == 203) {
      m_bByeReceived = 1;
    }
    at += size;
  }
  if (!seen || record.m_pConnection == nullptr) return;
  // Built even when no answer is sent, so the interval counters and the sender's id still move on.
  // The lock taken in the loop has been released by now, as this call takes it again.
  const auto block = BuildReceiverReportBlock(record);
  if (m_bSendRr) {
    const std::vector<std::uint8_t> answer = BuildRtcpAnswer(record, block);
    // The string is only a carrier for binary data; it is built with its length, so zero bytes
    // survive.
    record.m_pConnection->SendText(std::string(answer.begin(), answer.end()));
  }
}

// Fills the 24-byte report block about one sender. Each call closes an interval: the counts it
// stores are the starting point for the next loss fraction, so it should run once per report.
std::array<std::uint8_t, 24> CRtspOverHttpThread::BuildReceiverReportBlock(CRtspSession& record) {
  std::array<std::uint8_t, 24> block{};
  std::lock_guard<std::mutex> hold(m_sessionLock);
  if (record.m_nReportedSsrc != record.m_nSrSsrc) {
    // Another sender: the statistics start again and the block names only it.
    ResetReceiverStatistics(record);
    record.m_nReportedSsrc = record.m_nSrSsrc;
    std::memcpy(block.data(), &record.m_nReportedSsrc, 4);
    return block;
  }
  std::memcpy(block.data(), &record.m_nReportedSsrc, 4);
  // The highest number extended by its wraps. With 65536 in cycles, a maximum of 5 and a first
  // number of 65530, the highest is 65541 and 12 packets were expected.
  const std::uint32_t highest = record.m_nCycles + record.m_nMaxSeq;
  const std::uint32_t expected = record.m_bSequenceSet ? highest - record.m_nBaseSeq + 1 : 0;
  const std::int64_t expectedInterval = std::max<std::int64_t>(0, std::int64_t{expected} - record.m_nExpectedPrior);
  const std::int64_t receivedInterval = std::int64_t{record.m_nReceived} - record.m_nReceivedPrior;
  const std::int64_t lostInterval = expectedInterval - receivedInterval;
  record.m_nExpectedPrior = expected;
  record.m_nReceivedPrior = record.m_nReceived;
  // The loss of this interval in 256ths: 100 expected and 95 received give 5 * 256 / 100 = 12.
  // Extra packets from duplicates count as no loss.
  const std::uint8_t fraction =
      expectedInterval == 0 || lostInterval <= 0 ? 0 : static_cast<std::uint8_t>((lostInterval << 8) / expectedInterval);
  // The field has 24 bits with a sign, so the total is limited to that range and then masked: -3
  // is sent as 0xFFFFFD.
  const std::int64_t lost = std::clamp<std::int64_t>(std::int64_t{expected} - record.m_nReceived, -0x800000, 0x7FFFFF);
  PutBe32(block.data() + 4, (std::uint32_t{fraction} << 24) | (static_cast<std::uint32_t>(lost) & 0xFFFFFF));
  PutBe32(block.data() + 8, highest);
  PutBe32(block.data() + 12, record.m_nJitter / 16);
  // Without a sender report both time fields stay 0.
  if (record.m_dSrWallTime != 0.0) {
    // The middle 32 bits of the NTP time: seconds 0x12345678 and fraction 0x9ABC0000 give
    // 0x56789ABC. The sender uses it to recognise its own report.
    PutBe32(block.data() + 16, (record.m_nSrNtpSeconds << 16) | (record.m_nSrNtpFraction >> 16));
    // The time since that report arrived, scaled so that half a second gives 32767.
    PutBe32(block.data() + 20, static_cast<std::uint32_t>((Now() - record.m_dSrArrival) * 65535.0));
  }
  return block;
}

// Puts together the interleaved header, a receiver report with one block and a source description
// with the CNAME, ready to be written to the connection.
std::vector<std::uint8_t> CRtspOverHttpThread::BuildRtcpAnswer(const CRtspSession& record,
                                                              const std::array<std::uint8_t, 24>& block) const {
  // The item's length is a single byte, hence the limit of 255.
  const std::size_t cname = std::min<std::size_t>(m_strCname.size(), 255);
  // The end item and the padding to the next 32-bit boundary: 1 to 4 zero bytes. (A whole word
  // more leaves bytes after the chunk, which receivers count as a malformed packet.)
  const std::size_t pad = 4 - (cname + 2) % 4;
  const std::size_t items = 2 + cname + pad;  // the item area after the SSRC
  std::vector<std::uint8_t> out(4);
  out[0] = '$';
  out[1] = static_cast<std::uint8_t>(record.m_nRtcpChannel);
  // Version 2 with one block, type 201, and a length of 7, which stands for 32 bytes. The zeros
  // are the place for our own id, filled in next at offset 8, behind the two 4-byte headers.
  const std::uint8_t rr[8] = {0x81, 201, 0, 7, 0, 0, 0, 0};
  out.insert(out.end(), rr, rr + 8);
  PutBe32(out.data() + 8, m_nOwnSsrc);
  out.insert(out.end(), block.begin(), block.end());
  // Counts the items and the 4-byte id. The header is the one word that the length field leaves
  // out, so this is the field's value as it stands: (24 + 4) / 4 = 7.
  const std::size_t words = (items + 4) / 4;
  const std::uint8_t sdes[4] = {0x81, 202, static_cast<std::uint8_t>(words >> 8), static_cast<std::uint8_t>(words)};
  out.insert(out.end(), sdes, sdes + 4);
  out.resize(out.size() + 4);
  PutBe32(out.data() + out.size() - 4, m_nOwnSsrc);
  out.push_back(1);
  out.push_back(static_cast<std::uint8_t>(cname));
  out.insert(out.end(), m_strCname.begin(), m_strCname.begin() + static_cast<std::ptrdiff_t>(cname));
  out.insert(out.end(), pad, 0);
  // The interleaved length excludes its own 4-byte header and can be filled in only now that the
  // size is known. With the 21 character CNAME it is 32 + 32 = 64.
  const std::size_t rest = out.size() - 4;
  out[2] = static_cast<std::uint8_t>(rest >> 8);
  out[3] = static_cast<std::uint8_t>(rest);
  return out;
}

}  // namespace tunnel

/*
 * Holds the request and reply side of an RTSP client thread: it turns model parameters into
 * options and URLs, builds the request texts, and sends a request over the control connection and
 * reads the answer. Replies feed later requests, as ParseRtspReply leaves session and transport
 * values in m_replyMap and a 401 challenge in m_challenge, from which Digest lines are made.
 * Building a request uses up a CSeq number, so one is built for each sending. Decoder settings
 * found in the stream or the SDP are merged into the configurations and reported through the
 * callbacks.
 */
#include "rtsp/RtspMulticastThread.h"

#include "rtsp/DecoderParameters.h"
#include "rtsp/DigestAuth.h"

#include "media/Mpeg4Frame.h"
#include "media/base64.h"
#include "net/FormulaParser.h"
#include "net/KeyValueString.h"
#include "net/SocketHelpers.h"
#include "platform/text.h"
#include "platform/tick.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kGroupsPerLine = 19;  // 76 characters

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. from must not be empty: an empty text matches everywhere and the loop would
// not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The expression's value truncated toward zero, held inside int.
int EvaluateTruncated(const std::string& expression) {
  const double value = FormulaParser(expression).Evaluate();
  // This test and the two limits come before the cast because converting a double outside the
  // range of int is undefined behaviour.
  if (!std::isfinite(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(std::trunc(value));
}

std::string Trim(const std::string& text, const char* blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text after key, up to the next ";" or the end; only when key occurs after the value's
// first character.
bool ValueAfter(const std::string& text, const std::string& key, std::string& value) {
  // For "RTP/AVP;unicast;server_port=6970-6971;ssrc=1A" and the key "server_port=" the value is
  // "6970-6971". When the result is false, value keeps what it held.
  const std::size_t at = text.find(key);
  if (at == std::string::npos || at == 0) return false;
  const std::size_t start = at + key.size();
  const std::size_t end = text.find(';', start);
  value = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

}  // namespace

std::string Base64EncodeString(const std::string& text) {
  return Base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Turns three bytes into four characters and breaks the line after every 19 groups, even when
// nothing follows. The tail gets no "=" padding: one left-over byte gives two characters and two
// give three, so the single byte 0xFF becomes "/w". Null or empty input gives an empty string.
std::wstring Base64EncodeToWide(const std::uint8_t* bytes, std::size_t count) {
  std::wstring out;
  if (bytes == nullptr || count == 0) return out;
  const std::size_t groups = count / 3;
  out.reserve(groups * 4 + groups / kGroupsPerLine * 2 + 3);
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint8_t* p = bytes + g * 3;
    const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    for (int shift = 18; shift >= 0; shift -= 6) out += static_cast<wchar_t>(kAlphabet[(v >> shift) & 63]);
    if ((g + 1) % kGroupsPerLine == 0) out += L"\r\n";
  }
  const std::size_t rest = count - groups * 3;
  if (rest > 0) {
    const std::uint8_t* p = bytes + groups * 3;
    const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (rest == 2 ? std::uint32_t{p[1]} << 8 : 0u);
    out += static_cast<wchar_t>(kAlphabet[(v >> 18) & 63]);
    out += static_cast<wchar_t>(kAlphabet[(v >> 12) & 63]);
    if (rest == 2) out += static_cast<wchar_t>(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

CRtspMulticastThread::CRtspMulticastThread(const KestraLib::CNetworkConfig& network,
                                           const KestraLib::CMotionConfig& motion,
                                           KestraLib::IMotionThreadCallback* motionCallback,
                                           const KestraLib::CAudioConfig& audio,
                                           KestraLib::IAudioThreadCallback* audioCallback)
    : m_networkConfig(network),
      m_motionConfig(motion),
      m_pMotionCallback(motionCallback),
      m_audioConfig(audio),
      m_pAudioCallback(audioCallback) {
  if (m_motionConfig.HasResolution()) {
    m_nWidth = m_motionConfig.GetResolutionWidth();
    m_nHeight = m_motionConfig.GetResolutionHeight();
  }
  if (m_motionConfig.HasQuality()) m_nQuality = m_motionConfig.GetQuality();
  // A rate of 30000/1001 is cut to 29, and one that does not fit an int is stored as -1. With no
  // rate or a zero denominator m_nFps keeps its initial value.
  if (m_motionConfig.HasFps() && m_motionConfig.GetFpsDenominator() != 0) {
    const double fps = double(m_motionConfig.GetFpsNumerator()) / double(m_motionConfig.GetFpsDenominator());
    m_nFps = std::isfinite(fps) && std::fabs(fps) < 2147483647.0 ? static_cast<int>(fps) : -1;
  }
}

CRtspMulticastThread::~CRtspMulticastThread() { StopAndJoin(); }

// m_strObjectPath must be set before this call, because its placeholders are replaced in place.
// With 640 by 480, "/v[width]x[height]" becomes "/v640x480"; a later call finds no placeholders
// unless the path is set anew.
void CRtspMulticastThread::SetModelParameters(const ParameterMap& parameters, int mediaMode) {
  if (&parameters != &m_parameters) m_parameters = parameters;
  m_nMediaMode = mediaMode;
  m_bMulticast = strcasecmp(GetKeyValueString(L"multicast", m_parameters).c_str(), "true") == 0;
  ReplaceAll(m_strObjectPath, "[width]", std::to_string(m_nWidth));
  ReplaceAll(m_strObjectPath, "[height]", std::to_string(m_nHeight));
}

void CRtspMulticastThread::ReadStreamOptions() {
  const auto text = [this](const wchar_t* key) { return GetKeyValueString(key, m_parameters); };
  // Options read through isTrue are off unless the text is "true", and those read through !isFalse
  // are on unless it is "false", so a mistyped value leaves an option at its default.
  const auto isTrue = [&](const wchar_t* key) { return strcasecmp(text(key).c_str(), "true") == 0; };
  const auto isFalse = [&](const wchar_t* key) { return strcasecmp(text(key).c_str(), "false") == 0; };
  // A number in C notation (decimal, 0x hexadecimal, leading 0 octal); no number reads 0.
  const auto number = [&](const wchar_t* key, int fallback) {
    const std::string value = text(key);
    if (value.empty()) return fallback;
    const long parsed = std::strtol(value.c_str(), nullptr, 0);
    return static_cast<int>(std::clamp<long>(parsed, INT_MIN, INT_MAX));
  };
  m_bSingleUnit = isTrue(L"GetRtspData_BySingleUnit");
  m_bIgnoreNonVcl = isTrue(L"IgnoreNonVCL");
  m_bRawNal = isTrue(L"IgnoreNalUnitType");
  m_bResolutionFromSprop = isTrue(L"SetResolutionFromSpropParamSets");
  m_nRtspPort = number(L"RTSP_Port", 554);
  m_nRetryWait406 = number(L"RTSP_RetryTimeSec_NotAcceptable", 0);
  m_bMediaAttrUrlForSetupOnly = !isFalse(L"RTSP_UseMediaAttrURLforSETUPOnly");
  m_bSendGetParameter = isTrue(L"RTSP_SendGetParameter");
  m_bSendOptions = !isFalse(L"RTSP_SendOPTIONSRequest");
  m_bOnvifStreaming = isTrue(L"onvif_streaming");
}

std::string CRtspMulticastThread::Server() const { return SocketWideToNarrow(m_networkConfig.GetServer()); }

std::string CRtspMulticastThread::MakeBasicAuthorization() const {
  const std::string credentials =
      SocketWideToNarrow(m_networkConfig.GetUser()) + ":" + SocketWideToNarrow(m_networkConfig.GetPassword());
  return "Authorization: Basic " + Base64EncodeString(credentials) + "\r\n";
}

std::string CRtspMulticastThread::CommonLines() {
  return "CSeq: " + std::to_string(m_nCSeq++) + "\r\nUser-Agent: " + m_strUserAgent + "\r\n";
}

bool CRtspMulticastThread::IsAbsoluteControl(const std::string& control) {
  return control.size() >= 8 && strncasecmp(control.c_str(), "rtsp://", 7) == 0;
}

std::string CRtspMulticastThread::Authorization(const char* method) const {
  return m_bSecondGeneration ? MakeDigestAuthorization(method) : MakeBasicAuthorization();
}

std::string CRtspMulticastThread::BuildOptionsRequest(const std::string& sessionId) {
  const std::string port = m_bSecondGeneration && m_nRtspPort != 554 ? ":" + std::to_string(m_nRtspPort) : "";
  std::string request = "OPTIONS rtsp://" + Server() + port + m_strObjectPath + " RTSP/1.0\r\n" + CommonLines() +
                        "Accept: application/sdp\r\n" + Authorization("OPTIONS");
  if (!sessionId.empty()) request += "Session: " + sessionId + "\r\n";
  return request + "\r\n";
}

std::string CRtspMulticastThread::BuildDescribeRequest() {
  const std::string query = BuildDescribeQuery();
  std::string url = "rtsp://" + Server() + m_strObjectPath;
  if (!query.empty()) url += "?" + query;
  // Must be stored before Authorization runs below, since the Digest response is computed over it.
  // It stays in place for the requests that follow.
  if (m_bSecondGeneration) m_strDigestUri = url;  // the request URL, query included
  return "DESCRIBE " + url + " RTSP/1.0\r\n" + CommonLines() + "Accept: application/sdp\r\n" +
         Authorization("DESCRIBE") + "\r\n";
}

std::string CRtspMulticastThread::BuildSetupRequest(const std::string& control, const std::string& sessionId,
                                                    int clientPort) {
  // An absolute control is the whole request URL, while a relative one such as "trackID=1" is
  // added to the object path after a slash.
  std::string request = IsAbsoluteControl(Trim(control, " "))
                            ? "SETUP " + control + " RTSP/1.0\r\n"
                            : "SETUP rtsp://" + Server() + m_strObjectPath + "/" + control + " RTSP/1.0\r\n";
  request += CommonLines();
  request += m_bMulticast ? "Transport: RTP/AVP;multicast;" : "Transport: RTP/AVP;unicast;";
  // RTP and RTCP use neighbouring ports, so 5000 is announced as "5000-5001" and both must be
  // free; FindFreeRtpPortPair looks for such pairs.
  request += "client_port=" + std::to_string(clientPort) + "-" + std::to_string(clientPort + 1) + "\r\n";
  request += Authorization("SETUP");
  // A session id on a further SETUP adds the stream to the session that is already open.
  if (!sessionId.empty()) request += "Session: " + sessionId + "\r\n";
  return request + "\r\n";
}

std::string CRtspMulticastThread::BuildPlayRequest(const std::string& control, const std::string& sessionId) {
  // When this holds, PLAY names the object path even if the control is an absolute URL, and the
  // control serves for SETUP alone. BuildTeardownRequest applies the same rule.
  const bool whole = m_bSecondGeneration && m_bMediaAttrUrlForSetupOnly;
  std::string request = !whole && IsAbsoluteControl(Trim(control, " "))
                            ? "PLAY " + control + " RTSP/1.0\r\n"
                            : "PLAY rtsp://" + Server() + m_strObjectPath + " RTSP/1.0\r\n";
  return request + CommonLines() + Authorization("PLAY") + "Session: " + sessionId + "\r\n\r\n";
}

std::string CRtspMulticastThread::BuildTeardownRequest(const std::string& control, const std::string& sessionId) {
  // This form leaves out the User-Agent line and uses Basic even while a Digest challenge is
  // stored.
  if (m_bElmoTeardown)
    return "TEARDOWN rtsp://" + Server() + m_strObjectPath + " RTSP/1.0\r\nCSeq: " + std::to_string(m_nCSeq++) +
           "\r\nSession: " + sessionId + "\r\n" + MakeBasicAuthorization() + "\r\n";
  std::string request;
  if (m_bSecondGeneration && m_bMediaAttrUrlForSetupOnly)
    request = "TEARDOWN rtsp://" + Server() + m_strObjectPath + " RTSP/1.0\r\n";
  else if (IsAbsoluteControl(control))
    request = "TEARDOWN " + control + " RTSP/1.0\r\n";
  else
    request = "TEARDOWN rtsp://" + Server() + m_strObjectPath + "/" + control + " RTSP/1.0\r\n";
  return request + CommonLines() + Authorization("TEARDOWN") + "Session: " + sessionId + "\r\n\r\n";
}

// Without a body, GET_PARAMETER commonly serves in RTSP to keep a session alive. Unlike OPTIONS,
// it names a port other than 554 in either generation.
std::string CRtspMulticastThread::BuildGetParameterRequest(const std::string& sessionId) {
  const std::string port = m_nRtspPort != 554 ? ":" + std::to_string(m_nRtspPort) : "";
  std::string request = "GET_PARAMETER rtsp://" + Server() + port + m_strObjectPath + " RTSP/1.0\r\nCSeq: " +
                        std::to_string(m_nCSeq++) + "\r\n" + Authorization("GET_PARAMETER");
  if (!sessionId.empty()) request += "Session: " + sessionId + "\r\n";
  return request + "\r\n";
}

std::string CRtspMulticastThread::MakeDigestAuthorization(const char* method) const {
  if (m_challenge.find("digest") == m_challenge.end()) return MakeBasicAuthorization();
  std::string cnonce;
  CDigestAuth::MakeCnonce(cnonce);  // an empty nonce only makes a wrong response; the camera refuses it
  return MakeDigestAuthorizationWithCnonce(method, cnonce);
}

// Follows HTTP Digest: HA1 covers user, realm and password, HA2 covers method and URI, and the
// response joins both with the nonce. Since the method is part of HA2, a line made for one method
// does not fit another. Without a stored Digest challenge the result is a Basic line.
std::string CRtspMulticastThread::MakeDigestAuthorizationWithCnonce(const char* method, const std::string& cnonce) const {
  if (m_challenge.find("digest") == m_challenge.end()) return MakeBasicAuthorization();
  const auto value = [this](const char* name) {
    const auto found = m_challenge.find(name);
    return found == m_challenge.end() ? std::string() : found->second;
  };
  const std::string user = SocketWideToNarrow(m_networkConfig.GetUser());
  const std::string password = SocketWideToNarrow(m_networkConfig.GetPassword());
  const std::string realm = value("realm"), nonce = value("nonce"), algorithm = value("algorithm");
  const auto hash = [](const std::string& text) {
    std::string hex;
    CDigestAuth::Md5Hex(text, hex);  // empty on failure: the camera answers 401 again
    return hex;
  };
  // Looked up apart from the value helper, which cannot tell a missing entry from an empty one;
  // opaque is sent back just when the challenge had it.
  const auto opaque = m_challenge.find("opaque");
  std::string ha1 = hash(user + ":" + realm + ":" + password);
  const std::string ha2 = hash(std::string(method) + ":" + m_strDigestUri);
  if (m_challenge.find("qop") == m_challenge.end()) {
    const std::string response = hash(ha1 + ":" + nonce + ":" + ha2);
    return "Authorization: Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
           "\", uri=\"" + m_strDigestUri + "\", response=\"" + response + "\"" +
           (opaque == m_challenge.end() ? std::string() : ", opaque=\"" + opaque->second + "\"") + "\r\n";
  }
  const std::string nc = "00000001";
  const bool sess = algorithm == "MD5-sess";
  // MD5-sess binds HA1 to the server's and the client's nonce, so this has to happen before the
  // response is computed.
  if (sess) ha1 = hash(ha1 + ":" + nonce + ":" + cnonce);
  const std::string response = hash(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
  // The header is folded over several lines. Each further line must begin with a space, which
  // marks it as a continuation and lets MaskAuthorization recognise it.
  std::string line = "Authorization: Digest username=\"" + user + "\", realm=\"" + realm + "\",\r\n algorithm=" +
                     (sess ? "MD5-sess" : "MD5") + ",\r\n nonce=\"" + nonce + "\",\r\n uri=\"" + m_strDigestUri +
                     "\",\r\n qop=auth, nc=\"" + nc + "\", cnonce=\"" + cnonce + "\",\r\n";
  if (opaque != m_challenge.end()) line += " opaque=\"" + opaque->second + "\",\r\n";
  return line + " response=\"" + response + "\"\r\n";
}

// Copies the request line by line with the value of the Authorization header replaced by "***".
// The continuation lines of a folded Digest header hold the nonce and the response, so they are
// dropped too, while folded lines of other headers stay.
std::string CRtspMulticastThread::MaskAuthorization(const std::string& request) {
  std::string out;
  out.reserve(request.size());
  bool inAuthorization = false;
  std::size_t at = 0;
  while (at < request.size()) {
    std::size_t end = request.find('\n', at);
    end = end == std::string::npos ? request.size() : end + 1;
    const std::string line = request.substr(at, end - at);
    const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (strncasecmp(line.c_str(), "authorization:", 14) == 0) {
      inAuthorization = true;
      out += line.substr(0, 14) + " ***\r\n";
    } else if (!(inAuthorization && continuation)) {
      inAuthorization = false;
      out += line;
    }
    at = end;
  }
  return out;
}

std::string CRtspMulticastThread::BuildDescribeQuery() const {
  return BuildDescribeQueryText(m_parameters, m_motionConfig, m_nFps, m_nWidth, m_nHeight, m_nQuality);
}

// Joins up to four parts with "&" in the order rate, resolution, quality, extra text. The first
// three are left out when the motion configuration lacks the value. With the names "fps" and
// "res", the formats "[fps]" and "[width]x[height]", a rate of 15 and 640 by 480, the start is
// "fps=15&res=640x480".
std::string BuildDescribeQueryText(const std::map<std::wstring, std::wstring>& parameters,
                                   const KestraLib::CMotionConfig& motion, int fpsValue, int width,
                                   int height, int qualityValue) {
  std::string query;
  const auto append = [&query](const std::string& part) {
    if (!query.empty()) query += "&";
    query += part;
  };
  const std::string fps = GetKeyValueString(L"fps", parameters);
  const std::string resolution = GetKeyValueString(L"resolution", parameters);
  const std::string quality = GetKeyValueString(L"quality", parameters);
  const std::string fpsFormat = GetKeyValueString(L"Fps_Format", parameters);
  const std::string resolutionFormat = GetKeyValueString(L"Resolution_Format", parameters);
  const std::string qualityFormat = GetKeyValueString(L"Quality_Format", parameters);
  const std::string other = GetKeyValueString(L"OtherParam", parameters);

  if (!fps.empty() && motion.HasFps() && !fpsFormat.empty()) {
    std::string expression = fpsFormat;
    ReplaceAll(expression, "[fps]", std::to_string(fpsValue));
    append(fps + "=" + std::to_string(EvaluateTruncated(expression)));
  }

  std::string size = resolutionFormat;
  ReplaceAll(size, "[width]", std::to_string(width));
  ReplaceAll(size, "[height]", std::to_string(height));
  if (!resolution.empty() && motion.HasResolution()) append(resolution + "=" + size);

  if (!qualityFormat.empty() && motion.HasQuality()) {
    // A format in double braces is a table instead of a formula. With "{{30=low,60=mid,100=high}}"
    // and quality 50, 60 is the first number from the left that is not below 50, so "mid" is sent.
    // The numbers must therefore rise from left to right; when all are smaller, no quality is
    // sent.
    if (qualityFormat.compare(0, 2, "{{") == 0) {
      const std::size_t close = qualityFormat.find("}}", 2);
      if (close != std::string::npos && close > 2 && qualityValue >= 0) {
        const std::string list = qualityFormat.substr(2, close - 2);
        std::size_t start = 0;
        while (start <= list.size()) {
          std::size_t end = list.find(',', start);
          if (end == std::string::npos) end = list.size();
          const std::string item = Trim(list.substr(start, end - start), " ");
          const std::size_t eq = item.find('=');
          if (eq != std::string::npos && eq > 0 && std::atoi(item.substr(0, eq).c_str()) >= qualityValue) {
            append(quality + "=" + item.substr(eq + 1));
            break;
          }
          start = end + 1;
        }
      }
    } else if (!quality.empty()) {
      std::string expression = qualityFormat;
      ReplaceAll(expression, "[quality]", std::to_string(qualityValue));
      append(quality + "=" + std::to_string(EvaluateTruncated(expression)));
    }
  }

  if (!other.empty()) append(other);
  return query;
}

// ParseRtspReply uses type 1 for a failed wait or read, with the socket's code, and type 2 for a
// status other than 200. A new error overwrites the last one.
void CRtspMulticastThread::RecordError(int type, int code) {
  m_nErrorType = type;
  m_nErrorCode = code;
}

// Sends one request, waits for its reply and returns the body. An empty string can mean a missing
// or closed connection, a failure, a status other than 200, or a 200 reply without a body, so the
// result alone does not tell these apart. m_replyMap is cleared before sending, so values needed
// later have to be copied out before the next request.
std::string CRtspMulticastThread::ParseRtspReply(const std::string& request) {
  CRtpMulticastSocket* connection = m_pControl.get();
  if (connection == nullptr) return std::string();
  // A receive loop that stopped at the camera's close notes the close just after it stops.
  if (!connection->m_bLoopRunning)
    connection->Waits().WaitUntil([connection] { return connection->m_bLoopEnded.load() != 0; },
                                  platform::GetTickCount64() + connection->m_nTimeout);
  if (connection->IsClosedByPeer()) return std::string();

  m_replyMap.clear();
  connection->m_nStatusCode = 0;
  // The mark has to be cleared before Send. CRtpMulticastSocket::OnReceive does nothing while it
  // is set, so the new header would not be read, and clearing it after Send could wipe out a quick
  // answer.
  connection->SetResponseReady(0);
  connection->ClearBuffer();

  connection->Send(request.data(), static_cast<int>(request.size()), 0);
  const int waited = connection->WaitForResponse(m_nReplyWaitLimit);
  // A header that could not be read still marks the reply as read; its status stays 0.
  if (waited != 0 || connection->m_nStatusCode == 0) {
    const int code = waited != 0 ? waited : connection->m_nErrorCode.load();
    RecordError(1, code != 0 ? code : -1);
    return std::string();
  }
  if (connection->m_nStatusCode != 200) {
    // The request is not repeated here: a new one has to be built, whose Authorization line then
    // uses the stored challenge.
    if (m_bSecondGeneration && connection->m_nStatusCode == 401) {
      // The camera's challenge answers every later request (a non-Digest one leaves Basic).
      m_challenge.clear();
      ParseChallengeParameters(connection->GetHeader("www-authenticate"), m_challenge);
    }
    RecordError(2, connection->m_nStatusCode);
    return std::string();
  }

  std::string body;
  const std::string lengthText = connection->GetHeader("content-length");
  const std::int64_t length = lengthText.empty() ? 0 : ParsePeerLength(lengthText);
  if (length != 0) {
    if (connection->Receive(length)) {
      // The buffer and its length are read under the connection's lock, and the length test keeps
      // the copy from running past the bytes received.
      std::lock_guard<std::recursive_mutex> hold(connection->m_lock);
      if (connection->m_pBuffer != nullptr && connection->m_nDataLength >= length)
        body.assign(connection->m_pBuffer.load(), static_cast<std::size_t>(length));
    } else if (connection->m_nErrorCode == -4) {
      RecordError(1, -4);  // a length outside 0 to kMaxPeerLength: refused before anything was read
    }
  }

  const std::string session = connection->GetHeader("session");
  if (!session.empty()) {
    const std::size_t timeout = session.find("timeout=");
    if (timeout != std::string::npos) {
      const std::size_t start = timeout + 8, end = session.find(';', start);
      m_replyMap["timeout"] = session.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    // A header of "1234;timeout=60" gives the Session 1234 and the timeout 60; without a semicolon
    // the whole text is the id.
    const std::size_t semicolon = session.find(';');
    m_replyMap["Session"] = semicolon != std::string::npos && semicolon > 0 ? session.substr(0, semicolon) : session;
  }

  const std::string transport = connection->GetHeader("transport");
  if (!transport.empty()) {
    std::string value;
    if (m_bMulticast) {
      if (ValueAfter(transport, "destination=", value)) m_replyMap["destination"] = value;
    } else {
      m_replyMap["destination"] = Server();
    }
    if (ValueAfter(transport, "ttl=", value)) m_replyMap["ttl"] = value;
    if (ValueAfter(transport, m_bMulticast ? "port=" : "server_port=", value)) {
      // "6970-6971" is split into port1 and port2, and a single number is stored as both.
      const std::size_t dash = value.find('-');
      if (dash != std::string::npos && dash > 0) {
        m_replyMap["port1"] = value.substr(0, dash);
        m_replyMap["port2"] = value.substr(dash + 1);
      } else {
        m_replyMap["port1"] = value;
        m_replyMap["port2"] = value;
      }
    }
  }
  return body;
}

// Stores the bytes from the VOS up to the VOP as the sequence header, in Base64. With vosOffset 0
// and vopOffset 40 that is 40 bytes. When the scan finds no VOS, or no VOP behind it, the decoder
// parameters are passed on as they were read.
void CRtspMulticastThread::UpdateSequenceHeader(const std::uint8_t* bytes, std::size_t count) {
  KestraLib::TextMap parameters;
  m_motionConfig.GetDecodeParams(parameters, L"");
  MyCamera::Mpeg4FrameInfo info;
  if (MyCamera::ScanMpeg4Frame(bytes, count, info) && (info.flags & MyCamera::kMpeg4VosSeen) != 0 &&
      info.vopOffset > info.vosOffset)
    parameters[L"sequence_header"] =
        Base64EncodeToWide(bytes + info.vosOffset, static_cast<std::size_t>(info.vopOffset - info.vosOffset));
  const KestraLib::CMotionConfig updated(m_motionConfig, parameters);
  // The comparison keeps a header that is repeated in the stream from causing a callback each
  // time. The member is updated first, so the callback gets the new configuration.
  if (updated != m_motionConfig) {
    m_motionConfig = updated;
    if (m_pMotionCallback != nullptr) m_pMotionCallback->OnAfterChangeMotionConfig(m_motionConfig);
  }
}

void CRtspMulticastThread::UpdateAacConfig(const std::string& sdp) {
  const std::string config = ExtractAacConfig(sdp);
  // An SDP without an AAC config leaves the present configuration in place.
  if (config.empty()) return;
  const KestraLib::CAudioConfig updated(m_audioConfig, {{L"config", platform::Utf8ToWide(config)}});
  if (updated != m_audioConfig) {
    m_audioConfig = updated;
    if (m_pAudioCallback != nullptr) m_pAudioCallback->OnAfterChangeAudioConfig(m_audioConfig);
  }
}

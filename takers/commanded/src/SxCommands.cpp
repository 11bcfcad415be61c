/*
 * Asks a camera over HTTP for its stream values, opens the local RTP session for a medium and
 * tells the camera to start sending. The order matters: QueryStreamValues yields the uid, address
 * and ports, OpenMediumSession uses them and picks the client port, and SendStartCommand passes
 * that port and the uid to the camera. Requests go through SendCameraCommand, which reports
 * failure in an SxError; an empty reply without an error is accepted as "no value". The static
 * Read functions cut the values out of reply text by start and end keys from the command set.
 */
#include "commanded/SxCommands.h"

#include "commanded/SxSession.h"

#include "net/KeyValueString.h"
#include "net/SocketHelpers.h"
#include "platform/socket.h"
#include "rtsp/RtspMulticastThread.h"
#include "rtsp/RtspSession.h"
#include "rtsp/XRegex.h"

#include <arpa/inet.h>
#include <strings.h>

#include <climits>
#include <vector>

namespace panasonicsx {
namespace {

// Continues behind the inserted text, so a value containing the placeholder cannot loop. An empty
// `from` is refused because it would match everywhere.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Replaces every occurrence, unless the first one begins the text (then none is replaced).
void ReplacePlaceholder(std::string& text, const std::string& placeholder, const std::string& value) {
  // "ip=[ip]&b=[ip]" gets both places filled, while "[ip]&b=[ip]" stays as it is.
  const std::size_t first = text.find(placeholder);
  if (first == std::string::npos || first == 0) return;
  ReplaceAll(text, placeholder, value);
}

// URL escape of an ASCII text (Base64, a dotted address).
std::string Escape(const std::string& ascii) {
  // Base64 may contain '+', '/' and '=', which have a meaning of their own in a query. Widening
  // byte by byte is right for ASCII alone.
  return SocketWideToNarrow(UrlEscape(std::wstring(ascii.begin(), ascii.end())));
}

std::string Trim(const std::string& text) {
  const char* space = " \t\r\n\v\f";
  const std::size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos) return {};
  // At least one character is not a space at this point, so find_last_not_of cannot fail.
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

// The text from valueBegin up to the first `end` at or after it, or to the reply's end.
std::string Between(const std::string& reply, std::size_t valueBegin, const std::string& end) {
  // An empty `end` matches at valueBegin itself and so gives an empty value. valueBegin must not
  // exceed the reply's length, or substr throws.
  const std::size_t stop = reply.find(end, valueBegin);
  return reply.substr(valueBegin, stop == std::string::npos ? std::string::npos : stop - valueBegin);
}

}  // namespace

SxCommandSet ReadSxCommandSet(const std::map<std::wstring, std::wstring>& parameters) {
  const auto get = [&](const wchar_t* key) { return GetKeyValueString(key, parameters); };
  // Needed for end keys in particular: Between returns nothing for an empty end, so the uid and
  // width keys fall back to a newline.
  const auto orDefault = [&](const wchar_t* key, const char* fallback) {
    std::string value = get(key);
    return value.empty() ? std::string(fallback) : value;
  };
  SxCommandSet c;
  c.multicast = strcasecmp(get(L"multicast").c_str(), "true") == 0;
  c.type = orDefault(L"type", "GET");
  c.objVideo = get(L"obj_video");
  c.objAudio = get(L"obj_audio");
  c.start = get(L"start");
  c.stop = get(L"stop");
  c.uid = get(L"uid");
  c.port = get(L"port");
  c.otherParam = get(L"OtherParam");
  c.objGetWidth = get(L"obj_getwidth");
  c.getWidthKeyStart = get(L"getwidth_key_start");
  c.getWidthKeyEnd = orDefault(L"getwidth_key_end", "\n");
  c.objGetUid = get(L"obj_getuid");
  c.getUidKeyStart = get(L"getuid_key_start");
  c.getUidKeyEnd = orDefault(L"getuid_key_end", "\n");
  c.objGetVideoPort = get(L"obj_getvideoport");
  c.getVideoPortKeyStart = get(L"getvideoport_key_start");
  c.getVideoPortKeyEnd = get(L"getvideoport_key_end");
  c.objGetAudioPort = get(L"obj_getaudioport");
  c.getAudioPortKeyStart = get(L"getaudioport_key_start");
  c.getAudioPortKeyEnd = get(L"getaudioport_key_end");
  c.objKeepaliveVideo = get(L"obj_keepalive_video");
  c.objKeepaliveAudio = get(L"obj_keepalive_audio");
  c.objGetCodeIndex = get(L"obj_getcode_index");
  c.objGetCodeIndexKey = get(L"obj_getcode_index_key");
  c.getMulticastIpKeyStart = get(L"getmulticast_ip_key_start");
  c.getMulticastIpKeyEnd = get(L"getmulticast_ip_key_end");
  return c;
}

std::string CSxCommands::MakeBasicAuthorization() const {
  return "Authorization: Basic " + Base64EncodeString(m_user + ":" + m_password) + "\r\n";
}

// An empty path gives an empty request, which is how an unconfigured query reaches
// SendCameraCommand.
std::string CSxCommands::BuildQueryRequest(const std::string& path) const {
  if (path.empty()) return {};
  return "GET " + path + " HTTP/1.1\r\nHost: " + m_server +
         "\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n" + MakeBasicAuthorization() +
         "\r\n";
}

// Builds the query as start, uid, port, other parameters, with '&' put only between parts that are
// not empty. Start "a=1", port item "p=[port]" and client port 6000 with no uid item give
// "a=1&p=6000". GET carries it in the URL, POST in the body.
std::string CSxCommands::BuildCommandUrl(Medium medium, int clientPort, const std::string& uid,
                                         const std::string& localIp) const {
  const std::string portText = std::to_string(clientPort);
  std::string portItem = m_commands.port, uidItem = m_commands.uid;
  ReplaceAll(portItem, "[port]", portText);
  ReplaceAll(uidItem, "[uid]", uid);
  std::string query = m_commands.start;
  for (const std::string* item : {&uidItem, &portItem}) {
    if (item->empty()) continue;
    if (!query.empty()) query += '&';
    query += *item;
  }
  if (!m_commands.otherParam.empty()) {
    if (!query.empty()) query += '&';
    // A copy, since m_commands is the template for later requests as well. A placeholder at the
    // very beginning of this text is left unfilled by ReplacePlaceholder.
    std::string other = m_commands.otherParam;
    ReplacePlaceholder(other, "[authentication]", Escape(Base64EncodeString(m_user + ":" + m_password)));
    ReplacePlaceholder(other, "[ip]", Escape(localIp));
    ReplacePlaceholder(other, "[port]", portText);
    query += other;
  }
  const std::string& path = medium == Medium::Video ? m_commands.objVideo : m_commands.objAudio;
  if (path.empty()) return {};
  const bool get = strcasecmp(m_commands.type.c_str(), "GET") == 0;
  const bool post = strcasecmp(m_commands.type.c_str(), "POST") == 0;
  std::string request;
  if (get)
    request = query.empty() ? "GET " + path + " HTTP/1.1\r\n" : "GET " + path + "?" + query + " HTTP/1.1\r\n";
  else
    request = "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(query.size()) + "\r\n";
  request += "Host: " + m_server + "\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n" +
             MakeBasicAuthorization() + "\r\n";
  // The closing CRLF is not part of the Content-Length, which counts the query alone.
  if (post) request += query + "\r\n";
  return request;
}

// Takes a builder instead of finished text because a start command contains the local address,
// which the builder receives as its argument.
std::string CSxCommands::SendCameraCommand(int port, const RequestBuilder& build, bool read, SxError& error) const {
  return commanded::SendCommand(m_server, port, build, read, error, m_pStop);
}

// Fills `v` step by step and returns false at the first failed step, so after a failure `v` may be
// partly filled. The code index must be read before the ports and the multicast address, because
// their keys may contain it.
bool CSxCommands::QueryStreamValues(int port, const std::string& address, const std::string& videoFormat,
                                    SxStreamValues& v, SxError& error) const {
  const SxCommandSet& c = m_commands;
  const auto query = [&](const std::string& path) {
    return SendCameraCommand(port, [&](const std::string&) { return BuildQueryRequest(path); }, true, error);
  };
  const std::string uidReply = query(c.objGetUid);
  // An empty reply alone is no failure; it takes an error type as well. The later steps follow the
  // same rule.
  if (uidReply.empty() && error.type != 0) return false;
  v.uid = ReadUid(uidReply, c.getUidKeyStart, c.getUidKeyEnd);
  if (!IsUsableUid(v.uid)) v.uid.clear();  // one uid rule for every taker
  const std::string codeReply = query(c.objGetCodeIndex);
  if (!codeReply.empty()) {
    v.codeIndex = ReadCodeIndex(codeReply, c.objGetCodeIndexKey);
    // A reply arrived but held no code index, so the error is set by hand and the check below ends
    // the query. An empty reply without an error goes on with an empty index.
    if (v.codeIndex.empty()) error = {2, -1};
  }
  if (v.codeIndex.empty() && error.type != 0) return false;
  // Defaults that stay when the size reply is empty or lacks the start key.
  v.width = 320;
  v.height = 240;
  const std::string sizeReply = query(c.objGetWidth);
  if (sizeReply.empty() && error.type != 0) return false;
  ReadPictureSize(sizeReply, c.getWidthKeyStart, c.getWidthKeyEnd, v.width, v.height);
  v.address = address;
  // Sends a request per call, so multicast fetches the video port object twice: once for the
  // address and once for the port.
  const auto value = [&](const std::string& path, const std::string& start, const std::string& end) {
    return ReadValue(query(path), start, end, v.codeIndex);
  };
  if (c.multicast) {
    v.address = value(c.objGetVideoPort, c.getMulticastIpKeyStart, c.getMulticastIpKeyEnd);
    if (v.address.empty() && error.type != 0) return false;
  }
  const std::string videoPort = value(c.objGetVideoPort, c.getVideoPortKeyStart, c.getVideoPortKeyEnd);
  if (videoPort.empty() && error.type != 0) return false;
  const std::string audioPort = value(c.objGetAudioPort, c.getAudioPortKeyStart, c.getAudioPortKeyEnd);
  if (audioPort.empty() && error.type != 0) return false;
  v.videoPort = ReadNumber(videoPort);
  v.audioPort = ReadNumber(audioPort);
  error.code = 0;
  v.h264 = videoFormat == "H264";
  // A uid is demanded only if a uid query is configured. A size key followed by no digits gives
  // width 0 and fails here, and so does width 1, whose derived height is 1 * 3 / 4 = 0.
  v.usable = v.width > 0 && v.height > 0 && (!v.uid.empty() || c.objGetUid.empty());
  // An open that sets up no medium is a failure of the camera's answers, not a clean stop.
  if (!v.usable) {
    error = {2, -1};
    return false;
  }
  return true;
}

// Hands back the session even when it did not open, so the caller must look at `opened`. A
// firstReport given to several sessions puts their packet times on one common base.
std::unique_ptr<CRtspSession> CSxCommands::OpenMediumSession(Medium medium, const SxStreamValues& v, int start,
                                                             int end, unsigned clockRate, int keepBufferLimit,
                                                             CFirstSenderReport* firstReport, int* clientPort,
                                                             bool* opened) const {
  *opened = false;
  // Held until return, so that another opener using this lock cannot pick the same port pair
  // between the search and the bind. Audio searches from start + 10: with start 6000 it begins at
  // 6010.
  const auto lock = AcquireRtpBindLock();
  *clientPort = FindFreeRtpPortPair(medium == Medium::Audio ? start + 10 : start, end);
  auto session = std::make_unique<CRtspSession>(clockRate);
  // Set before Open, because packets can arrive as soon as the sockets exist.
  session->SetKeepBufferLimit(keepBufferLimit);
  *opened = session->Open(m_commands.multicast, v.address, medium == Medium::Video ? v.videoPort : v.audioPort,
                          v.h264, *clientPort, firstReport);
  return session;
}

// Call it after OpenMediumSession, so that the client port is already bound when the camera begins
// to send. The reply is read and dropped; the outcome is in `error`.
void CSxCommands::SendStartCommand(int port, Medium medium, int clientPort, const std::string& uid,
                                   SxError& error) const {
  SendCameraCommand(
      port, [&](const std::string& ip) { return BuildCommandUrl(medium, clientPort, uid, ip); }, true, error);
}

// Trimming matters with the default newline end: "UID=123\r\n" with start "UID=" is cut to "123\r"
// and then becomes "123".
std::string CSxCommands::ReadUid(const std::string& reply, const std::string& start, const std::string& end) {
  const std::size_t at = reply.find(start);
  if (at == std::string::npos) return {};
  return Trim(Between(reply, at + start.size(), end));
}

// The keys come by value because the code index is written into them: "ch[codeindex]=" with index
// "2" searches for "ch2=". A missing start key gives an empty string.
std::string CSxCommands::ReadValue(const std::string& reply, std::string start, std::string end,
                                   const std::string& codeIndex) {
  ReplaceAll(start, "[codeindex]", codeIndex);
  ReplaceAll(end, "[codeindex]", codeIndex);
  if (reply.empty()) return {};
  const std::size_t at = reply.find(start);
  if (at == std::string::npos) return {};
  return Between(reply, at + start.size(), end);
}

// The result comes from the captured groups; the match positions are not used.
std::string CSxCommands::ReadCodeIndex(const std::string& reply, const std::string& pattern) {
  XRegex regex;
  int start = -1, end = -1;
  regex.Match(reply, pattern, start, end);
  return regex.GetGroups();
}

// Reads leading digits and stops at the first other character: "5004abc" gives 5004, while "" and
// "-3" give 0. Checking after every digit also keeps the long long from overflowing.
int CSxCommands::ReadNumber(const std::string& text) {
  long long value = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) return INT_MAX;  // a value past int stays at its largest
    ++i;
  }
  return static_cast<int>(value);
}

// Tries the start key as a regular expression first, then as plain text. The first way accepts
// "640,480" as width and height; the second reads the width alone. A missing height is taken as
// three quarters of the width, so 1280 gives 960.
void CSxCommands::ReadPictureSize(const std::string& reply, const std::string& start, const std::string& end,
                                  int& width, int& height) {
  if (reply.empty()) return;
  XRegex regex;
  int matchStart = -1, matchEnd = -1;
  if (!regex.Match(reply, start, matchStart, matchEnd).empty()) {
    const std::string value = Between(reply, static_cast<std::size_t>(matchEnd), end);
    std::vector<std::string> items;
    std::size_t p = 0;
    while (p < value.size()) {
      // Skips runs of commas, so ",640,,480" still yields the two items 640 and 480.
      const std::size_t begin = value.find_first_not_of(',', p);
      if (begin == std::string::npos) break;
      const std::size_t comma = value.find(',', begin);
      items.push_back(value.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
      p = comma == std::string::npos ? value.size() : comma;
    }
    if (items.empty()) return;
    width = ReadNumber(items[0]);
    // The product is formed in long long because ReadNumber may return INT_MAX, and three times
    // that does not fit an int.
    height = items.size() > 1 ? ReadNumber(items[1]) : static_cast<int>(static_cast<long long>(width) * 3 / 4);
    return;
  }
  const std::size_t at = reply.find(start);
  if (at == std::string::npos) return;
  width = ReadNumber(Between(reply, at + start.size(), end));
  height = static_cast<int>(static_cast<long long>(width) * 3 / 4);
}

}  // namespace panasonicsx

/*
 * Turns a camera's key/value parameters into a command set and, from that, the text of the HTTP
 * requests that query, start, keep alive and stop a stream. ReadCommandSet runs first; the
 * builders then fill placeholders in copies of its templates and pass the result through Request,
 * which adds the headers and login. Nothing is sent here: the functions work on strings, and a
 * builder whose object path is empty returns an empty string. ExtractUid and ReadBetween work the
 * other way, picking values out of reply text.
 */
#include "commanded/PanasonicCommands.h"

#include "net/KeyValueString.h"
#include "net/SocketHelpers.h"
#include "rtsp/RtspMulticastThread.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace panasonic {
namespace {

// The search resumes behind the inserted text, so a value that itself contains the placeholder is
// not expanded again. An empty `from` would match at every position and never finish.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

CommandSet ReadCommandSet(const std::map<std::wstring, std::wstring>& parameters, int quality, Build build) {
  const auto get = [&](const std::wstring& key) { return GetKeyValueString(key, parameters); };
  // The keys that may carry the quality suffix.
  const auto suffixed = [&](const std::wstring& key) {
    // With quality 90001 the key "start" is looked up as "start_90001" first; an empty result
    // falls back to plain "start". At 90000 or below the suffix is not tried.
    if (quality > 90000) {
      std::string value = get(key + L"_" + std::to_wstring(quality));
      if (!value.empty()) return value;
    }
    return get(key);
  };
  CommandSet c;
  c.multicast = build == Build::H264 && strcasecmp(get(L"multicast").c_str(), "true") == 0;
  c.type = get(L"type");
  // BuildCommandUrl and BuildStopCommand treat whatever is not GET as a POST line, so an empty
  // type must be settled here.
  if (c.type.empty()) c.type = "GET";
  c.objVideo = get(L"obj_video");
  c.objAudio = get(L"obj_audio");
  c.uid = get(L"uid");
  c.port = get(L"port");
  c.otherParam = get(L"OtherParam");
  c.start = suffixed(L"start");
  c.stop = suffixed(L"stop");
  c.objKeepaliveVideo = suffixed(L"obj_keepalive_video");
  c.objKeepaliveAudio = suffixed(L"obj_keepalive_audio");
  c.objGetUid = suffixed(L"obj_getuid");
  c.getUidRegexValue = get(L"getuid_regex_value");
  c.objGetWidth = get(L"obj_getwidth");
  c.getWidthKeyStart = suffixed(L"getwidth_key_start");
  c.getWidthKeyEnd = get(L"getwidth_key_end");
  // ReadBetween takes an empty end key as "up to the end of the reply"; the newline stops the
  // width at its own line instead.
  if (c.getWidthKeyEnd.empty()) c.getWidthKeyEnd = "\n";
  c.objGetVideoPort = get(L"obj_getvideoport");
  c.getVideoPortKeyStart = suffixed(L"getvideoport_key_start");
  c.getVideoPortKeyEnd = get(L"getvideoport_key_end");
  c.getAudioPortKeyStart = get(L"getaudioport_key_start");
  c.getAudioPortKeyEnd = get(L"getaudioport_key_end");
  if (build == Build::H264) {
    c.getVideoMlportKeyStart = get(L"getvideo_mlport_key_start");
    c.getVideoMlportKeyEnd = get(L"getvideo_mlport_key_end");
    c.getVideoMladdKeyStart = suffixed(L"getvideo_mladd_key_start");
    c.getVideoMladdKeyEnd = get(L"getvideo_mladd_key_end");
  }
  // Value 2 switches the source check off in both builds; value 1 (traces) is the older build's.
  c.ctrlRtpSourceIpAddr = std::atoi(get(L"CtrlRTPSourceIPAddr").c_str());
  c.objGetAudioPort = get(L"obj_getaudioport");
  return c;
}

std::string CCommands::MakeBasicAuthorization() const {
  return "Authorization: Basic " + Base64EncodeString(m_user + ":" + m_password) + "\r\n";
}

// `line` must already end in CRLF and may bring further headers, such as Content-Length.
// MakeBasicAuthorization ends its own line, so the single CRLF after it closes the header block.
std::string CCommands::Request(const std::string& line, const std::string& body) const {
  std::string text = line;
  if (m_build == Build::H264)
    text += "Accept-Encoding: gzip, deflate\r\nHost: " + m_server + "\r\n";
  else
    text += "Accept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n";
  return text + MakeBasicAuthorization() + "\r\n" + body;
}

std::string CCommands::BuildQueryRequest(const std::string& path) const {
  if (path.empty()) return {};
  return Request("GET " + path + " HTTP/1.1\r\n", "");
}

std::string CCommands::BuildKeepAlive(Medium medium, const std::string& uid) const {
  std::string path = medium == Medium::Video ? m_commands.objKeepaliveVideo : m_commands.objKeepaliveAudio;
  if (path.empty()) return {};
  // Works on a copy, so the template keeps its placeholder for the next uid.
  ReplaceAll(path, "[uid]", uid);
  return BuildQueryRequest(path);
}

// Joins start, uid, port and other parameters in that order. With start "a=1", uid item "u=[uid]",
// port item "p=[port]", uid 5 and port 6000 the query is "a=1&u=5&p=6000".
std::string CCommands::BuildCommandUrl(Medium medium, int port, const std::string& uid,
                                       const std::string& localIp) const {
  const std::string portText = std::to_string(port);
  std::string uidItem = m_commands.uid, portItem = m_commands.port, other = m_commands.otherParam;
  ReplaceAll(uidItem, "[uid]", uid);
  ReplaceAll(portItem, "[port]", portText);
  ReplaceAll(other, "[authentication]", Base64EncodeString(m_user + ":" + m_password));
  ReplaceAll(other, "[ip]", localIp);
  ReplaceAll(other, "[port]", portText);
  std::string query = m_commands.start;
  // Multicast leaves the port item out, and an empty item adds no '&'.
  for (const std::string* item : {&uidItem, m_commands.multicast ? nullptr : &portItem, &other}) {
    if (item == nullptr || item->empty()) continue;
    if (!query.empty()) query += '&';
    query += *item;
  }
  const std::string& path = medium == Medium::Video ? m_commands.objVideo : m_commands.objAudio;
  if (path.empty()) return {};
  if (strcasecmp(m_commands.type.c_str(), "GET") == 0)
    return Request(query.empty() ? "GET " + path + " HTTP/1.1\r\n" : "GET " + path + "?" + query + " HTTP/1.1\r\n",
                   "");
  const bool post = strcasecmp(m_commands.type.c_str(), "POST") == 0;
  // Content-Length counts the query alone, without the CRLF that follows it in the body.
  return Request("POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(query.size()) + "\r\n",
                 post ? query + "\r\n" : "");
}

// Unlike the start command, this one carries the port item for multicast too.
std::string CCommands::BuildStopCommand(Medium medium, int port, const std::string& uid) const {
  std::string uidItem = m_commands.uid, portItem = m_commands.port;
  ReplaceAll(uidItem, "[uid]", uid);
  ReplaceAll(portItem, "[port]", std::to_string(port));
  std::string query = m_commands.stop + "&" + uidItem + "&" + portItem;
  if (!m_commands.otherParam.empty()) query += "&" + m_commands.otherParam;
  const std::string& path = medium == Medium::Video ? m_commands.objVideo : m_commands.objAudio;
  if (path.empty()) return {};
  if (strcasecmp(m_commands.type.c_str(), "GET") == 0) return Request("GET " + path + "?" + query + " HTTP/1.1\r\n", "");
  const bool post = strcasecmp(m_commands.type.c_str(), "POST") == 0;
  return Request("POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(query.size()) + "\r\n",
                 post ? query + "\r\n" : "");
}

// Returns the first capture group. Pattern "UID=(\d+)\n" on the reply "UID=12\r\n" gives "12",
// because carriage returns are removed from the reply before the search. An invalid pattern throws
// from the boost::regex constructor to the caller.
std::string CCommands::ExtractUid(const std::string& reply, const std::string& patternText) {
  std::string expression = patternText;
  ReplaceAll(expression, "\\r", "\r");
  ReplaceAll(expression, "\\n", "\n");
  // Drops a UTF-8 byte order mark, which would otherwise keep a pattern anchored at the start from
  // matching.
  std::string plain = reply.compare(0, 3, "\xEF\xBB\xBF") == 0 ? reply.substr(3) : reply;
  plain.erase(std::remove(plain.begin(), plain.end(), '\r'), plain.end());
  const boost::regex pattern(expression, boost::regex::perl);
  boost::smatch match;
  // A pattern without a group, or with a group that took no part in the match, counts as no uid.
  if (!boost::regex_search(plain, match, pattern) || match.size() < 2 || !match[1].matched) return {};
  const std::string uid = match[1].str();
  return IsUsableUid(uid) ? uid : std::string();
}

// `found` tells whether the start key was there, not whether text followed it: "port=\n" read
// between "port=" and "\n" gives an empty string with found true. A missing end key gives the rest
// of the reply.
std::string CCommands::ReadBetween(const std::string& reply, const std::string& start, const std::string& end,
                                   bool* found) {
  *found = false;
  if (start.empty()) return {};
  const std::size_t at = reply.find(start);
  if (at == std::string::npos) return {};
  *found = true;
  const std::size_t begin = at + start.size();
  const std::size_t stop = end.empty() ? std::string::npos : reply.find(end, begin);
  return reply.substr(begin, stop == std::string::npos ? std::string::npos : stop - begin);
}

}  // namespace panasonic

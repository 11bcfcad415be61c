// The HTTP command texts and reply readings of the HTTP-commanded takers (the H.264 build and
// the older build, which differ in their header lines and keys): the command set with the
// quality-suffixed keys, the query, start, stop and keep-alive requests, and the uid (a Perl
// regular expression), width and multicast readings of the replies.
#pragma once

#include <map>
#include <string>

namespace panasonic {

enum class Medium { Video, Audio };
enum class Build { H264, Older };

struct CommandSet {
  bool multicast = false;
  std::string type = "GET";
  std::string objVideo, objAudio, uid, port, otherParam, start, stop;
  std::string objKeepaliveVideo, objKeepaliveAudio, objGetUid, getUidRegexValue;
  std::string objGetWidth, getWidthKeyStart, getWidthKeyEnd = "\n";
  std::string objGetVideoPort, getVideoPortKeyStart, getVideoPortKeyEnd, getAudioPortKeyStart, getAudioPortKeyEnd;
  std::string getVideoMlportKeyStart, getVideoMlportKeyEnd, getVideoMladdKeyStart, getVideoMladdKeyEnd;
  std::string objGetAudioPort;
  int ctrlRtpSourceIpAddr = 0;  // bit mask: 2 accepts any source; 1 traces (older build)
};

// With a quality above 90000, the suffixed keys ("start_90001") first, the plain key when that
// is empty. The older build has no multicast address and port keys.
CommandSet ReadCommandSet(const std::map<std::wstring, std::wstring>& parameters, int quality, Build build);

class CCommands {
 public:
  CCommands(CommandSet commands, Build build, std::string server, std::string user, std::string password)
      : m_commands(std::move(commands)), m_build(build), m_server(std::move(server)), m_user(std::move(user)),
        m_password(std::move(password)) {}

  const CommandSet& Commands() const { return m_commands; }
  std::string MakeBasicAuthorization() const;
  // Uid, width and port queries; empty for an empty path.
  std::string BuildQueryRequest(const std::string& path) const;
  // The medium's keep-alive with "[uid]" filled in; empty without its path.
  std::string BuildKeepAlive(Medium medium, const std::string& uid) const;
  // Start request: the port item on unicast only; "[ip]" is `localIp`.
  std::string BuildCommandUrl(Medium medium, int port, const std::string& uid, const std::string& localIp) const;
  // Stop request: always "stop&uid&port", then "&" and OtherParam unchanged.
  std::string BuildStopCommand(Medium medium, int port, const std::string& uid) const;

  // The first group of one Perl-syntax search of the pattern ("\\r" and "\\n" as CR and LF) in
  // the reply without a leading byte order mark and without CR; empty when none or when it
  // fails the uid rule. Throws boost::regex_error for a pattern that does not compile.
  static std::string ExtractUid(const std::string& reply, const std::string& pattern);
  // The text after `start` up to `end` (or the reply's end); found false when `start` is
  // empty or absent.
  static std::string ReadBetween(const std::string& reply, const std::string& start, const std::string& end,
                                 bool* found);

 private:
  std::string Request(const std::string& line, const std::string& body) const;

  CommandSet m_commands;
  Build m_build;
  std::string m_server, m_user, m_password;
};

}  // namespace panasonic

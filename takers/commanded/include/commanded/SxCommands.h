// The HTTP command texts and reply readings of the Sx commanded taker: the command set of the
// camera model, the query and start requests, and the values cut out of the camera's replies
// (uid, port and address literals, the code index by XRegex, the picture size).
#pragma once

#include "commanded/CommandRequest.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class CFirstSenderReport;

namespace panasonicsx {

enum class Medium { Video, Audio };

// The narrow texts of the model keys, with their defaults.
struct SxCommandSet {
  bool multicast = false;
  std::string type = "GET";
  std::string objVideo, objAudio, start, stop, uid, port, otherParam;
  std::string objGetWidth, getWidthKeyStart, getWidthKeyEnd = "\n";
  std::string objGetUid, getUidKeyStart, getUidKeyEnd = "\n";
  std::string objGetVideoPort, getVideoPortKeyStart, getVideoPortKeyEnd;
  std::string objGetAudioPort, getAudioPortKeyStart, getAudioPortKeyEnd;
  std::string objKeepaliveVideo, objKeepaliveAudio;
  std::string objGetCodeIndex, objGetCodeIndexKey;
  std::string getMulticastIpKeyStart, getMulticastIpKeyEnd;
};

SxCommandSet ReadSxCommandSet(const std::map<std::wstring, std::wstring>& parameters);

class CRtspSession;

// The values the camera answered for one stream (the defaults before the queries).
struct SxStreamValues {
  std::string uid, codeIndex, address;
  int width = 320, height = 240;
  int videoPort = 0, audioPort = 0;
  bool h264 = false;
  // Width and height positive, and a uid when one is queried: the media may be set up.
  bool usable = false;
};

using SxError = commanded::CommandError;

class CSxCommands {
 public:
  using RequestBuilder = commanded::RequestBuilder;

  CSxCommands(SxCommandSet commands, std::string server, std::string user, std::string password)
      : m_commands(std::move(commands)), m_server(std::move(server)), m_user(std::move(user)),
        m_password(std::move(password)) {}

  const SxCommandSet& Commands() const { return m_commands; }
  // The stream thread's stop, which ends a command in progress (none by default).
  void SetStop(commanded::CCommandStop* stop) { m_pStop = stop; }

  // "Authorization: Basic <Base64 of user:password>\r\n".
  std::string MakeBasicAuthorization() const;
  // A GET request for the path; empty for an empty path.
  std::string BuildQueryRequest(const std::string& path) const;
  // The medium's start command for the client port; empty when the medium has no path.
  // `localIp` is the address the camera reaches us on ("[ip]").
  std::string BuildCommandUrl(Medium medium, int clientPort, const std::string& uid, const std::string& localIp) const;

  // One request on a new connection to the camera at `port`: the reply body of a 200 or 204
  // answer (empty without one, or without the read flag); failures go into `error`. An empty
  // request sends nothing.
  std::string SendCameraCommand(int port, const RequestBuilder& build, bool read, SxError& error) const;

  // The queries of the open in their order (uid, code index, picture size, multicast address,
  // video and audio ports), to `port` with `address` as the stream address to begin with. False
  // when a query failed with an error recorded, and (2, -1) when the answers allow no medium
  // (a picture size of 0 or less, or a configured uid query without a usable uid).
  bool QueryStreamValues(int port, const std::string& address, const std::string& videoFormat,
                         SxStreamValues& values, SxError& error) const;
  // Under the machine-wide bind lock: a client port pair in [start, end] (audio: from start +
  // 10) and the medium's session opened on it. *opened is Open's answer; null when no port is
  // free.
  std::unique_ptr<CRtspSession> OpenMediumSession(Medium medium, const SxStreamValues& values, int start, int end,
                                                  unsigned clockRate, int keepBufferLimit,
                                                  CFirstSenderReport* firstReport, int* clientPort,
                                                  bool* opened) const;
  // The medium's start command for the client port (nothing without a path).
  void SendStartCommand(int port, Medium medium, int clientPort, const std::string& uid, SxError& error) const;

  // The uid after the start literal up to the end literal (or the reply's end), trimmed;
  // empty when the start literal does not occur.
  static std::string ReadUid(const std::string& reply, const std::string& start, const std::string& end);
  // The text between the literals ("[codeindex]" in them replaced first), untrimmed; empty
  // when the start literal does not occur.
  static std::string ReadValue(const std::string& reply, std::string start, std::string end,
                               const std::string& codeIndex);
  // The XRegex groups of the pattern in the reply, joined by ",".
  static std::string ReadCodeIndex(const std::string& reply, const std::string& pattern);
  // Width and height from the reply; both unchanged when it holds no size.
  static void ReadPictureSize(const std::string& reply, const std::string& start, const std::string& end, int& width,
                              int& height);
  // A decimal value's leading digits (0 when it does not start with one).
  static int ReadNumber(const std::string& text);

 private:
  SxCommandSet m_commands;
  std::string m_server, m_user, m_password;
  commanded::CCommandStop* m_pStop = nullptr;
};

}  // namespace panasonicsx

// The texts the HTTP audio senders send and the camera replies they read, as functions of
// bytes alone (the sender threads and the fuzz targets share them): Basic authorization, the
// GET and POST headers, the port and upload replies of the Elmo session, the stop signals in
// the multipart reply parts, the Axis session record and the Teli audio-out command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace audioout {

// Base64 (RFC 4648, "=" padding, one line) of "user:password", the credentials whole.
std::string Base64Credentials(const std::string& user, const std::string& password);
// "Authorization: Basic <credentials>\r\n".
std::string MakeBasicAuthorization(const std::string& credentials);

// The command GET of the Elmo session: request line, Accept lines, Host, keep-alive, the
// authorization, the blank line.
std::string BuildHttpGet(const std::string& path, const std::string& server, const std::string& credentials);

// The audio POST header: "<type> <object>[&i=<session>] HTTP/1.1", the authorization, Host,
// keep-alive, then `extraLines` (each ending in CR LF) and the blank line.
std::string BuildAudioPostHeader(const std::string& type, const std::string& object, const std::string& session,
                                 const std::string& server, const std::string& credentials,
                                 const std::string& extraLines = {});

// The text between the first `open` and the first `close` after it in the bytes held (no zero
// byte needed, none read past the end); nothing when either is missing.
std::optional<std::string> FindTaggedText(const char* data, std::size_t length, const std::string& open,
                                          const std::string& close);
// The port of an Elmo port reply body: the decimal text between "<s_audport><port>" and
// "</port></s_audport>", when it is 1 to 65535; 0 ("no port") otherwise.
int ParseElmoPort(const char* data, std::size_t length);
// True when an Elmo upload reply body holds "<audup><return>SUCCESS</return></audup>", the
// text compared without regard to case.
bool IsElmoUploadSuccess(const char* data, std::size_t length);

// True when one part header asks the sender to stop: "x-Control=" directly followed by "Stop",
// or "x-Permission=" followed later by "Input:" directly followed by "Disable".
bool IsStopPartHeader(const char* data, std::size_t length);

// The reply bytes the sender reads between blocks, searched for part headers (from the
// boundary to the blank line). Every complete header is examined; only an incomplete tail is
// kept for the next read. At 8191 bytes held the buffer counts as empty.
class CStopSignalScanner {
 public:
  static constexpr std::size_t kCapacity = 8191;

  // Adds the bytes (at most Room() of them are taken) and scans; true when a part header
  // held a stop signal.
  bool Add(const char* data, std::size_t length, const std::string& boundary);
  std::size_t Held() const { return m_held; }
  std::size_t Room() const { return kCapacity - m_held; }
  // Where the next read may write Room() bytes.
  char* Tail() { return m_buffer + m_held; }
  // Scans after a read wrote `length` bytes at Tail().
  bool Commit(std::size_t length, const std::string& boundary);
  void Clear() { m_held = 0; }

 private:
  char m_buffer[kCapacity + 1] = {};
  std::size_t m_held = 0;
};

// The 7-byte search of the Axis reply bodies: null when length is 6 or less; else the first
// position of the pattern (the skip table of 256 entries, built once: 8, and 7 - j for the
// pattern byte at index j, later indices winning).
const std::uint8_t* FindBytes7(std::size_t length, bool& tableBuilt, const std::uint8_t* pattern,
                               std::uint8_t* table, const std::uint8_t* data);
// The session number of an Axis reply body: the big-endian 32-bit value after the record
// 0D 0A 36 0D 0A 09 00, as signed decimal text; nothing when the record and its four bytes do
// not lie inside the body.
std::optional<std::string> FindAxisSession(const std::uint8_t* body, std::size_t length);

// The camera's text in a reply read (the Teli audio-out connection): the bytes up to the first
// zero byte.
std::string TeliReplyText(const char* data, std::size_t length);

// The Teli audio-out command: "<type> <object> HTTP/1.1", the authorization, the blank line.
std::string BuildAudioOutCommand(const std::string& type, const std::string& object, const std::string& credentials);

}  // namespace audioout

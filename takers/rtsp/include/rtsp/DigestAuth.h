// HTTP Digest authentication (RFC 2617) of the RTSP takers: the challenge of a 401 answer, the
// Authorization header built from it, and the retry decision after a 401 or 406 answer.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

// The parameters of a WWW-Authenticate value into the map (which the caller empties first).
// Words are separated by runs of blank, "=", double quote, ",", tab, CR and LF. A word after a
// run without "=" is a name, stored in lower case unless quoted, with an empty value unless it
// is there already (so the scheme word Digest becomes the name "digest"); a word after a run
// with "=" is the value of the pending name. A quoted word runs to the next double quote not
// preceded by a backslash and loses its backslashes (the character after one stays). Values
// keep their case.
void ParseChallengeParameters(std::string_view challenge, std::map<std::string, std::string>& map);

class CDigestAuth {
 public:
  CDigestAuth() = default;
  virtual ~CDigestAuth() = default;

  // The method used when BuildAuthorization gets none.
  virtual std::string GetDefaultMethod() const { return std::string(); }
  // How many times a request answered with 401 (or 406) is sent again.
  virtual int GetRetryCount401() const { return 2; }
  // The waits before such a retry, in milliseconds.
  virtual int GetRetryWait401() const { return 0; }
  virtual int GetRetryWait406() const { return 10; }

  // For status 401: the map is refilled from the WWW-Authenticate value and true is returned;
  // any other status leaves the map as it is and returns false.
  bool ParseChallenge(int status, std::string_view wwwAuthenticate);

  // The "Authorization: Digest ..." header (each line ending with CR LF) for the stored
  // challenge; false when the challenge is not Digest (the caller then sends Basic) or when no
  // hash or client nonce could be made. A qop list offering "auth" is answered with "auth";
  // an opaque value of the challenge is returned; MD5-sess says so in its algorithm.
  bool BuildAuthorization(const char* method, const std::string& user, std::string& header,
                          const std::string& password) const;
  // The same with the client nonce given (the vectors of the RFCs).
  bool BuildAuthorizationWithCnonce(const char* method, const std::string& user, std::string& header,
                                    const std::string& password, const std::string& cnonce) const;

  // Whether the request answered with status on this attempt (0 first) is sent again, after
  // the wait: 401 and 406 are retried GetRetryCount401 times, so a request is sent at most
  // three times. wait(ms) waits and answers false when a stop request ended it (no retry);
  // without one the thread sleeps.
  bool HandleStatus(int status, int attempt, const std::function<bool(int)>& wait = {}) const;

  // 32 lower-case hex digits of the MD5 of text; false when no hash could be made.
  static bool Md5Hex(std::string_view text, std::string& hex);
  // 16 lower-case hex digits of 8 bytes from the system's random source; false when it failed.
  static bool MakeCnonce(std::string& cnonce);

  // The request URI that the header names (the last OPTIONS or DESCRIBE sets it).
  void SetDigestUri(const std::string& uri) { m_digestUri = uri; }
  const std::string& GetDigestUri() const { return m_digestUri; }
  const std::map<std::string, std::string>& Challenge() const { return m_challenge; }

 private:
  std::string Value(const char* name) const;

  std::map<std::string, std::string> m_challenge;
  std::string m_digestUri;
};

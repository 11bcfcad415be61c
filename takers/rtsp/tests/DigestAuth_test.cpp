// HTTP Digest: the RFC vectors, a table of challenges whose responses Python's hashlib computes,
// the challenge parser's rules and every prefix of the table's challenges, and the retries.
#include "rtsp/DigestAuth.h"

#include "DigestChallengeFuzz.h"
#include "fuzzreplay/FuzzReplay.h"
#include "testprograms/Programs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using Map = std::map<std::string, std::string>;

// MD5 in lower-case hex as Python's hashlib computes it.
std::string PythonMd5(const std::string& text) {
  const std::string python = testprograms::RequireProgram("/usr/bin/python3");
  std::string quoted;
  // Each single quote closes the shell's quoted text, adds an escaped quote and opens it again:
  // p'q becomes 'p'\''q' once the outer quotes are added. Other characters need no escape inside
  // single quotes.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const std::string command = python + " -c 'import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest())' '" +
                              quoted + "'";
  // Stays empty if the pipe cannot be opened, which no digest equals, so the comparison fails. The
  // newline that print adds is stripped at the end.
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Text between the first match of open and the next match of close. "(absent)" marks a missing
// field, so that opaque="" (an empty string) and no opaque at all can be told apart.
std::string Between(const std::string& header, const std::string& open, const std::string& close = "\"") {
  const std::size_t begin = header.find(open);
  if (begin == std::string::npos) return "(absent)";
  const std::size_t end = header.find(close, begin + open.size());
  return header.substr(begin + open.size(), end - begin - open.size());
}

CDigestAuth WithChallenge(const std::string& challenge, const std::string& uri) {
  CDigestAuth auth;
  // True says only that a 401 was handled, not that the challenge is usable:
  // BasicOrMissingChallengeGivesNoHeader passes a Basic challenge and an empty one through here
  // too.
  EXPECT_TRUE(auth.ParseChallenge(401, challenge));
  auth.SetDigestUri(uri);
  return auth;
}

TEST(DigestAuth, Rfc2617Vector) {
  // RFC 2617 section 3.5: the challenge offers "auth,auth-int"; the answer chooses auth.
  const CDigestAuth auth = WithChallenge(
      "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
      "/dir/index.html");
  std::string header;
  // Fixing the client nonce makes the response repeatable; BuildAuthorization picks a new one for
  // each header.
  ASSERT_TRUE(auth.BuildAuthorizationWithCnonce("GET", "Mufasa", header, "Circle Of Life", "0a4f113b"));
  EXPECT_EQ(Between(header, "response=\""), "6629fae49393a05397450978507c4ef1");
  EXPECT_EQ(Between(header, "qop=\""), "auth");
  EXPECT_EQ(Between(header, "opaque=\""), "5ccc069c403ebaf9f0171e9517f40e41");
  // Pins the whole text: one header folded over several lines, each continuation starting with a
  // blank. The algorithm is written as MD5 although the challenge names none.
  EXPECT_EQ(header,
            "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\",\r\n"
            " algorithm=\"MD5\",\r\n"
            " nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",\r\n"
            " uri=\"/dir/index.html\",\r\n"
            " qop=\"auth\", nc=00000001, cnonce=\"0a4f113b\",\r\n"
            " opaque=\"5ccc069c403ebaf9f0171e9517f40e41\",\r\n"
            " response=\"6629fae49393a05397450978507c4ef1\"\r\n");
}

// Unlike the RFC 2617 case, the qop list has a blank after its comma and the algorithm is named
// without quotes; "auth" must still be found and the digest must match.
TEST(DigestAuth, Rfc7616Md5Vector) {
  const CDigestAuth auth = WithChallenge(
      "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
      "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
      "/dir/index.html");
  std::string header;
  ASSERT_TRUE(auth.BuildAuthorizationWithCnonce("GET", "Mufasa", header, "Circle of Life",
                                                "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ"));
  EXPECT_EQ(Between(header, "response=\""), "8ca523f5e9506fed4657c9700eebdbec");
  EXPECT_EQ(Between(header, "opaque=\""), "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS");
}

// One challenge with what the parser should read from it and what the answer should choose. The
// test computes the expected response from these fields, so they must agree with the challenge
// text.
struct ChallengeCase {
  const char* name;
  const char* challenge;
  const char* realm;  // as the parser must read it
  const char* nonce;
  const char* qop;  // chosen; empty: none
  bool sess;
  // An empty string differs from null: the server sent an empty opaque, and the header must return
  // it as opaque="".
  const char* opaque;  // null: none
};

const ChallengeCase kChallenges[] = {
    {"NoQop", "Digest realm=\"cam\", nonce=\"abc\"", "cam", "abc", "", false, nullptr},
    {"QopAuth", "Digest realm=\"cam\", nonce=\"4f1a\", qop=\"auth\"", "cam", "4f1a", "auth", false, nullptr},
    {"QopList", "Digest realm=\"cam\", nonce=\"4f1a\", qop=\"auth,auth-int\"", "cam", "4f1a", "auth", false, nullptr},
    {"Md5Sess", "Digest realm=\"cam\", nonce=\"n0\", qop=\"auth\", algorithm=MD5-sess", "cam", "n0", "auth", true,
     nullptr},
    {"Opaque", "Digest realm=\"cam\", nonce=\"n1\", qop=auth, opaque=\"0p4q\"", "cam", "n1", "auth", false, "0p4q"},
    {"OpaqueNoQop", "Digest realm=\"cam\", nonce=\"n1\", opaque=\"xyz\"", "cam", "n1", "", false, "xyz"},
    {"MixedCaseNames", "DIGEST Realm=\"Cam Room\", NONCE=\"AbC\", Qop=\"auth\"", "Cam Room", "AbC", "auth", false,
     nullptr},
    {"EscapedQuoteInRealm", "Digest realm=\"ca\\\"m\", nonce=\"n2\"", "ca\"m", "n2", "", false, nullptr},
    {"EmptyOpaque", "Digest realm=\"cam\", opaque=\"\", nonce=\"n3\"", "cam", "n3", "", false, ""},
};

TEST(DigestAuth, ResponsesAgreeWithPythonHashlib) {
  // The password holds a colon and an at sign, and the URI a query, so the values must enter the
  // hashes exactly as given, without splitting or escaping.
  const std::string user = "admin", password = "p@ss:w0rd", uri = "rtsp://127.0.0.1/live?x=1", cnonce = "0123456789abcdef";
  for (const ChallengeCase& c : kChallenges) {
    SCOPED_TRACE(c.name);
    const CDigestAuth auth = WithChallenge(c.challenge, uri);
    EXPECT_EQ(auth.Challenge().at("realm"), c.realm);
    std::string header;
    ASSERT_TRUE(auth.BuildAuthorizationWithCnonce("DESCRIBE", user, header, password, cnonce));
    ASSERT_GE(header.size(), 2u);
    EXPECT_EQ(header.substr(header.size() - 2), "\r\n");
    // HA1 is the digest of user:realm:password, with the realm already unescaped: the
    // EscapedQuoteInRealm case hashes ca"m without the backslash.
    std::string ha1 = PythonMd5(user + ":" + c.realm + ":" + password);
    const std::string ha2 = PythonMd5("DESCRIBE:" + uri);
    std::string expected;
    // Without a qop the older form applies: MD5 of HA1:nonce:HA2. Neither a client nonce nor a
    // count takes part, so the header must not carry them.
    if (std::string(c.qop).empty()) {
      expected = PythonMd5(ha1 + ":" + c.nonce + ":" + ha2);
      EXPECT_EQ(header.find("cnonce"), std::string::npos);
      EXPECT_EQ(header.find("nc="), std::string::npos);
    } else {
      // For MD5-sess, HA1 is hashed once more with both nonces before it enters the response.
      if (c.sess) ha1 = PythonMd5(ha1 + ":" + c.nonce + ":" + cnonce);
      expected = PythonMd5(ha1 + ":" + c.nonce + ":00000001:" + cnonce + ":" + c.qop + ":" + ha2);
      // The quoting depends on the algorithm: qop="auth" and algorithm="MD5" in the plain form,
      // but qop=auth and algorithm=MD5-sess without quotes in the session form. The trailing comma
      // in the search text makes the match cover the whole value.
      EXPECT_NE(header.find("qop=" + std::string(c.sess ? "" : "\"") + c.qop + (c.sess ? "," : "\",")),
                std::string::npos);
      EXPECT_NE(header.find(c.sess ? "algorithm=MD5-sess," : "algorithm=\"MD5\","), std::string::npos);
    }
    EXPECT_EQ(Between(header, "response=\""), expected);
    EXPECT_EQ(Between(header, "uri=\""), uri);
    EXPECT_EQ(Between(header, "opaque=\""), c.opaque ? c.opaque : "(absent)");
  }
}

TEST(DigestAuth, BasicOrMissingChallengeGivesNoHeader) {
  // The third text has a realm and a nonce but lacks the word Digest, which alone is enough to
  // refuse a header.
  for (const char* challenge : {"Basic realm=\"cam\"", "", "realm=\"cam\", nonce=\"x\""}) {
    const CDigestAuth auth = WithChallenge(challenge, "/");
    std::string header = "untouched";
    EXPECT_FALSE(auth.BuildAuthorization("OPTIONS", "u", header, "p")) << challenge;
  }
  CDigestAuth auth;
  // A status of 200 is not a challenge: the call returns false and the parameters stay empty, even
  // though the text is a Digest challenge.
  EXPECT_FALSE(auth.ParseChallenge(200, "Digest realm=\"cam\""));
  EXPECT_TRUE(auth.Challenge().empty());
}

// The scheme word is stored like a parameter, under "digest" with an empty value. Names outside
// quotes are turned to lower case.
TEST(DigestAuth, ParserRules) {
  const struct {
    const char* text;
    Map map;
  } cases[] = {
      {"Digest realm=\"cam\", nonce=\"4f1a\", qop=\"auth\"", {{"digest", ""}, {"realm", "cam"}, {"nonce", "4f1a"}, {"qop", "auth"}}},
      // Unquoted values keep their case; quoted names keep theirs.
      {"Digest Realm=CaM \"Nonce\"=x", {{"digest", ""}, {"realm", "CaM"}, {"Nonce", "x"}}},
      // A later value replaces an earlier one; a name seen again keeps its value.
      {"Digest realm=a realm=b digest", {{"digest", ""}, {"realm", "b"}}},
      // A backslash keeps the character after it, another backslash too.
      {"Digest realm=\"a\\\\b\\c\"", {{"digest", ""}, {"realm", "a\\bc"}}},
      // A value without a name is dropped; an unclosed quote runs to the end.
      {"=lost Digest nonce=\"open", {{"digest", ""}, {"nonce", "open"}}},
      // Blanks inside a quoted value stay.
      {"Digest realm=\" cam room \"", {{"digest", ""}, {"realm", " cam room "}}},
  };
  for (const auto& c : cases) {
    Map map;
    ParseChallengeParameters(c.text, map);
    // Whole maps are compared, so a dropped value such as "lost" would show up as an extra entry
    // if it were kept.
    EXPECT_EQ(map, c.map) << c.text;
  }
}

// Every prefix of every challenge reads inside its bytes (AddressSanitizer) and gives no header
// or one well-formed header.
TEST(DigestAuth, EveryPrefixParsesSafely) {
  for (const ChallengeCase& c : kChallenges) {
    const std::string text = c.challenge;
    // The bound includes the full length, so both the empty text and the complete challenge are
    // tried.
    for (std::size_t n = 0; n <= text.size(); ++n) {
      const std::string prefix = text.substr(0, n);  // its own allocation, so an overread shows
      // The vector holds exactly n bytes. A string would add a terminating zero and could keep
      // short text inside the object, where reading one byte too far goes unnoticed.
      std::vector<char> bytes(prefix.begin(), prefix.end());
      CDigestAuth auth;
      auth.ParseChallenge(401, std::string_view(bytes.data(), bytes.size()));
      auth.SetDigestUri("/u");
      std::string header;
      // Many prefixes stop before the challenge is usable and give no header, which is accepted;
      // the checks apply only when one was built.
      if (auth.BuildAuthorization("SETUP", "u", header, "p")) {
        EXPECT_EQ(header.rfind("Authorization: Digest username=\"u\"", 0), 0u) << prefix;
        EXPECT_EQ(header.substr(header.size() - 2), "\r\n") << prefix;
        // An MD5 digest in hex has 32 digits.
        EXPECT_EQ(Between(header, "response=\"").size(), 32u) << prefix;
      }
    }
  }
}

TEST(DigestAuth, FreshClientNonceEveryHeader) {
  const CDigestAuth auth = WithChallenge("Digest realm=\"cam\", nonce=\"n\", qop=\"auth\"", "/");
  std::string first, second;
  ASSERT_TRUE(auth.BuildAuthorization("PLAY", "u", first, "p"));
  ASSERT_TRUE(auth.BuildAuthorization("PLAY", "u", second, "p"));
  // The client nonce is 16 characters and differs between two headers for the same request. The
  // count does not advance: both carry nc=00000001.
  EXPECT_EQ(Between(first, "cnonce=\"").size(), 16u);
  EXPECT_NE(Between(first, "cnonce=\""), Between(second, "cnonce=\""));
  EXPECT_NE(first.find("nc=00000001"), std::string::npos);
  EXPECT_NE(second.find("nc=00000001"), std::string::npos);
}

TEST(DigestAuth, RetriesAfter401And406AtMostTwice) {
  CDigestAuth auth;
  std::vector<int> waits;
  // Records each requested wait in place of sleeping. Returning true lets the retry go ahead;
  // false means stop.
  const auto wait = [&](int ms) {
    waits.push_back(ms);
    return true;
  };
  // The trace goes to stderr, so it is switched on and captured before the first call and switched
  // off again before the 401 round.
  setenv("KESTRA_TRACE", "1", 1);
  testing::internal::CaptureStderr();
  // Counts requests sent, the first included, so sent406 - 1 is the number of retries already
  // made. Calls with 0 and 1 return true and the call with 2 returns false, which leaves 3
  // requests.
  int sent406 = 1;
  while (auth.HandleStatus(406, sent406 - 1, wait)) ++sent406;
  const std::string trace = testing::internal::GetCapturedStderr();
  unsetenv("KESTRA_TRACE");
  EXPECT_EQ(sent406, 3);
  EXPECT_EQ(trace, "Not Acceptable -> Retry\nNot Acceptable -> Retry\n");
  int sent401 = 1;
  while (auth.HandleStatus(401, sent401 - 1, wait)) ++sent401;
  EXPECT_EQ(sent401, 3);
  // Each 406 retry waits 10 ms and each 401 retry 0 ms. Four entries, not six, show that the two
  // refused calls asked for no wait.
  EXPECT_EQ(waits, (std::vector<int>{10, 10, 0, 0}));
  // Other statuses get no retry even when none has been made yet.
  for (int status : {200, 400, 403, 404, 454, 500}) EXPECT_FALSE(auth.HandleStatus(status, 0, wait)) << status;
  // A stop during the wait ends the retries.
  EXPECT_FALSE(auth.HandleStatus(401, 0, [](int) { return false; }));
  // Without a wait routine the thread sleeps the wait itself.
  EXPECT_TRUE(auth.HandleStatus(406, 1));
  // The limit of two retries holds without a wait routine as well.
  EXPECT_FALSE(auth.HandleStatus(406, 2));
}

TEST(DigestAuth, Md5HexOfKnownTexts) {
  std::string hex;
  // The empty text is a valid input with a digest of its own, not a failure.
  ASSERT_TRUE(CDigestAuth::Md5Hex("", hex));
  EXPECT_EQ(hex, "d41d8cd98f00b204e9800998ecf8427e");
  ASSERT_TRUE(CDigestAuth::Md5Hex("Mufasa:testrealm@host.com:Circle Of Life", hex));
  EXPECT_EQ(hex, PythonMd5("Mufasa:testrealm@host.com:Circle Of Life"));
}

}  // namespace

// The fuzz target's seeds, and bounded deterministic mutations of each, through its entry.
TEST(DigestAuth, FuzzSeedsReplay) {
  const auto seeds =
      fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) / "takers/rtsp/fuzz/corpus/digest_challenge");
  // Keeps the test from passing with nothing to replay.
  ASSERT_GE(seeds.size(), 5u);
  fuzzreplay::ReplayWithMutations(seeds, 36, 2000, FuzzDigestChallenge);
}

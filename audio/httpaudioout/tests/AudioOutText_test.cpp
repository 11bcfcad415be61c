// The senders' texts and reply readers without a network: the request texts, the Elmo reply
// bodies, the part-header stop scan and the Axis session search, each over every prefix of a
// golden reply in a buffer of exactly that size (no read past the bytes held; a stop seen once).
#include "httpaudioout/AudioOutText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace audioout;

// The bytes in a heap block of exactly their size.
std::unique_ptr<char[]> Exact(const std::string& bytes, std::size_t n) {
  auto copy = std::make_unique<char[]>(n == 0 ? 1 : n);
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), copy.get());
  return copy;
}

TEST(AudioOutText, CredentialsAreEncodedWholeWithPadding) {
  EXPECT_EQ(Base64Credentials("user", "pass1"), "dXNlcjpwYXNzMQ==");
  const std::string longUser(900, 'u');
  const std::string encoded = Base64Credentials(longUser, "p");
  EXPECT_EQ(encoded.size(), (902 + 2) / 3 * 4);  // nothing cut at 1024 characters, one line
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
  EXPECT_EQ(BuildAudioPostHeader("POST", "/a?b=1", "256", "cam", "Zm9v", "X: 1\r\n"),
            "POST /a?b=1&i=256 HTTP/1.1\r\nAuthorization: Basic Zm9v\r\nHost: cam\r\nConnection: keep-alive\r\nX: "
            "1\r\n\r\n");
  EXPECT_EQ(BuildAudioOutCommand("POST", "/o", "Zm9v"), "POST /o HTTP/1.1\r\nAuthorization: Basic Zm9v\r\n\r\n");
}

TEST(AudioOutText, ElmoRepliesOverEveryPrefix) {
  struct Case {
    std::string body;
    int port;
  } const cases[] = {
      {"<xml><s_audport><port>8080</port></s_audport></xml>", 8080},
      {"<s_audport><port>65535</port></s_audport>", 65535},
      {"<s_audport><port>0</port></s_audport>", 0},
      {"<s_audport><port>70000</port></s_audport>", 0},
      {"<s_audport><port>-80</port></s_audport>", 0},
      {"<s_audport><port>99999999999999999999</port></s_audport>", 0},
      {"<s_audport></s_audport>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::size_t complete = c.body.find("</port></s_audport>") + 19;  // npos + 19 for none
    for (std::size_t n = 0; n <= c.body.size(); ++n) {
      const auto bytes = Exact(c.body, n);
      EXPECT_EQ(ParseElmoPort(bytes.get(), n), n >= complete ? c.port : 0) << n;
    }
  }
  const std::string upload = "<audup><return>Success</return></audup>";
  for (std::size_t n = 0; n <= upload.size(); ++n)
    EXPECT_EQ(IsElmoUploadSuccess(Exact(upload, n).get(), n), n == upload.size()) << n;
  EXPECT_FALSE(IsElmoUploadSuccess("<audup><return>SUCCESSFUL</return></audup>", 42));
}

TEST(AudioOutText, StopSignalTable) {
  struct Case {
    const char* header;
    bool stop;
  } const cases[] = {
      {"--b\r\nx-Control=Stop\r\n\r\n", true},
      {"--b\r\nx-Permission=Output:Enable;Input:Disable\r\n\r\n", true},
      {"--b\r\nx-Control=Start\r\n\r\n", false},
      {"--b\r\nx-Permission=Input:Enable\r\n\r\n", false},
      {"--b\r\nInput:Disable\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    CStopSignalScanner scanner;
    const std::string h = c.header;
    EXPECT_EQ(scanner.Add(h.data(), h.size(), "--b"), c.stop);
  }
}

// One golden reply: a start part, body bytes, a stop part; cut into two reads at every
// position, the stop is seen exactly once, and nothing is held after the last header.
TEST(AudioOutText, StopSeenOnceWhereverTheReplyIsCut) {
  const std::string reply = "--cam\r\nContent-Type: text/plain\r\nx-Control=Start\r\n\r\nsome body bytes"
                            "--cam\r\nx-Permission=Output:Enable;Input:Disable\r\n\r\n";
  for (const std::string& boundary : {std::string("--cam"), std::string()}) {
    for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
      SCOPED_TRACE(cut);
      CStopSignalScanner scanner;
      const auto first = Exact(reply, cut);
      const std::string tail = reply.substr(cut);
      const auto second = Exact(tail, tail.size());
      const int stops = int(scanner.Add(first.get(), cut, boundary)) + int(scanner.Add(second.get(), tail.size(), boundary));
      EXPECT_EQ(stops, 1);
      EXPECT_EQ(scanner.Held(), 0u);
    }
  }
}

TEST(AudioOutText, AxisSessionOverEveryPrefix) {
  const std::string record("\r\n6\r\n\x09\x00", 7);
  struct Case {
    std::string body;
    const char* session;
  } const cases[] = {
      {"head" + record + std::string("\x00\x00\x01\x00", 4) + "\r\n", "256"},
      {record + "\x80\x00\x00\x00", "-2147483648"},
      {record + "\xFF\xFF\xFF\xFE", "-2"},
  };
  for (const Case& c : cases) {
    const std::size_t complete = c.body.find(record) + 11;
    for (std::size_t n = 0; n <= c.body.size(); ++n) {
      const auto bytes = Exact(c.body, n);
      const auto session = FindAxisSession(reinterpret_cast<const std::uint8_t*>(bytes.get()), n);
      if (n >= complete) {
        ASSERT_TRUE(session.has_value()) << n;
        EXPECT_EQ(*session, c.session);
      } else {
        EXPECT_FALSE(session.has_value()) << n;
      }
    }
  }
}

TEST(AudioOutText, TeliReplyTextEndsAtTheFirstZero) {
  EXPECT_EQ(TeliReplyText("Busy\0x", 6), "Busy");
  EXPECT_EQ(TeliReplyText("abc", 3), "abc");
  EXPECT_EQ(TeliReplyText(nullptr, 0), "");
}

}  // namespace

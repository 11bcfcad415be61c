// The socket layer's companions: lengths from the peer, the header-end search, the request
// texts and the local address.
#include "net/SocketHelpers.h"
#include "net/KeyValueString.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// A length is parsed into 64 bits, with leading blanks and a plus sign skipped and parsing stopped
// at the first other character, so "+12x" gives 12 and "abc" gives 0. Values beyond 64 bits stick
// at INT64_MAX or INT64_MIN instead of wrapping.
TEST(ParsePeerLength, SixtyFourBitsAndSaturated) {
  struct Case {
    const char* text;
    std::int64_t value;
    bool acceptable;
  };
  // The accepted range runs from 0 to 16777216 inclusive. 4294967296 is 2 to the 32nd: cut to 32
  // bits it would become 0 and pass as acceptable, which this row rules out.
  const Case cases[] = {{"0", 0, true},
                        {"  5000\r\n", 5000, true},
                        {"16777216", 16777216, true},
                        {"16777217", 16777217, false},
                        {"2147483647", 2147483647, false},
                        {"4294967296", 4294967296LL, false},
                        {"-1", -1, false},
                        {"99999999999999999999", INT64_MAX, false},
                        {"-99999999999999999999", INT64_MIN, false},
                        {"abc", 0, true},
                        {"+12x", 12, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(ParsePeerLength(std::string(c.text)), c.value) << c.text;
    EXPECT_EQ(IsAcceptablePeerLength(ParsePeerLength(std::string(c.text))), c.acceptable) << c.text;
  }
}

// The hit points at the first line break of the blank line, not behind it. Bare LF and mixed
// breaks count too: in the third row the end at 1 wins over the full CRLF pair at 5.
TEST(FindHttpHeaderEnd, EarliestEndWithinTheBytes) {
  struct Case {
    std::string text;
    std::size_t n;
    int at;  // -1: none
  };
  // Where n is one more than the text, it takes in the terminating NUL of c_str(). With n = 2 the
  // blank line starts inside the range but ends beyond it, so there is no hit; a NUL before the
  // blank line also ends the search.
  const Case cases[] = {{"A\r\n\r\nB", 7, 1},        {"A\n\nB", 5, 1},   {"A\n\r\nB\r\n\r\n", 10, 1},
                        {"A\r\nB\n\n", 7, 4},        {"A\r\nB", 5, -1},  {"A\r\n\r\n", 2, -1},
                        {std::string("A\0\n\n", 4), 4, -1}, {"", 0, -1}};
  for (const Case& c : cases) {
    const char* hit = FindHttpHeaderEnd(c.text.c_str(), c.n);
    EXPECT_EQ(hit ? hit - c.text.c_str() : -1, c.at) << c.text;
  }
}

TEST(SocketText, WideToNarrowAndUrlEscape) {
  EXPECT_EQ(SocketWideToNarrow(L""), "");
  EXPECT_EQ(SocketWideToNarrow(L"cam\u00e9ra \u65e5"), "cam\xc3\xa9ra \xe6\x97\xa5");
  struct Case {
    const wchar_t* text;
    const wchar_t* escaped;
  };
  // Escaping works on the UTF-8 bytes, with lower-case hex digits, so one é becomes two escapes. A
  // blank becomes %20, and a literal plus is escaped as well.
  const Case cases[] = {{L"AZaz09!'()*-./:_~", L"AZaz09!'()*-./:_~"},
                        {L"a&b c", L"a%26b%20c"},
                        {L"%+=", L"%25%2b%3d"},
                        {L"\r\n#?", L"%0d%0a%23%3f"},
                        {L"\u00e9", L"%c3%a9"}};
  for (const Case& c : cases) EXPECT_EQ(UrlEscape(c.text), c.escaped) << c.escaped;
}

// Returns what the command wrote to standard output. A failed popen gives an empty string and the
// exit status is dropped, so callers see a missing tool as an empty listing.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

TEST(GetLocalIpAddress, FirstInterfaceThatIsUp) {
  // "4: eth0    inet 192.0.2.2/24 ..." for every IPv4 address of an interface that is up.
  std::set<std::wstring> others;
  // Loopback is kept apart because it is the expected answer only when no other interface has an
  // address. An empty listing leaves both unset, and then nothing is checked.
  bool loopback = false;
  const std::string listing = Shell("ip -o -4 addr show up 2>/dev/null");
  std::size_t line = 0;
  while (line < listing.size()) {
    std::size_t end = listing.find('\n', line);
    if (end == std::string::npos) end = listing.size();
    char name[64] = {}, address[64] = {};
    if (std::sscanf(listing.substr(line, end - line).c_str(), "%*d: %63s inet %63[0-9.]", name, address) == 2) {
      if (std::strcmp(name, "lo") == 0)
        loopback = true;
      else
        others.insert(std::wstring(address, address + std::strlen(address)));
    }
    line = end + 1;
  }
  const std::wstring found = GetLocalIpAddress();
  if (!others.empty()) {
    EXPECT_TRUE(others.count(found)) << std::string(found.begin(), found.end());
  } else if (loopback) {
    EXPECT_EQ(found, L"127.0.0.1");
  }
}

// The three identity functions name one interface: its dotted address (as `ip -o -4 addr`
// lists it) and its link address as `ip -o link` shows it, in twelve upper-case digits.
TEST(GetLocalHostAddress, AddressAndMacOfOneInterface) {
  const std::string address = GetLocalHostAddress();
  const std::wstring wide = GetLocalIpAddress();
  EXPECT_EQ(std::wstring(address.begin(), address.end()), wide);
  if (address.empty()) GTEST_SKIP() << "no interface has IPv4 here";
  std::string name;
  const std::string listing = Shell("ip -o -4 addr show up 2>/dev/null");
  std::size_t line = 0;
  while (line < listing.size() && name.empty()) {
    std::size_t end = listing.find('\n', line);
    if (end == std::string::npos) end = listing.size();
    char interface[64] = {}, dotted[64] = {};
    // Finding the interface by the returned address ties the later MAC check to that same
    // interface.
    if (std::sscanf(listing.substr(line, end - line).c_str(), "%*d: %63s inet %63[0-9.]", interface, dotted) == 2 &&
        address == dotted)
      name = interface;
    line = end + 1;
  }
  ASSERT_FALSE(name.empty()) << address << " is not listed by ip";
  const std::string mac = GetLocalMacAddress();
  ASSERT_EQ(mac.size(), 12u);
  for (char c : mac) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << mac;
  if (name == "lo") {
    EXPECT_EQ(mac, "000000000000");
    return;
  }
  // "2: eth0: <...> ... link/ether 02:42:ac:11:00:02 brd ..."
  const std::string link = Shell("ip -o link show dev " + name.substr(0, name.find('@')) + " 2>/dev/null");
  // The word after "link/" varies with the link type, so the address is taken from behind the next
  // blank.
  const std::size_t at = link.find("link/");
  ASSERT_NE(at, std::string::npos) << link;
  const std::size_t blank = link.find(' ', at);
  std::string shown;
  // Turns "02:42:ac:11:00:02" into "0242AC110002", the form GetLocalMacAddress returns.
  for (std::size_t i = blank + 1; i < link.size() && link[i] != ' '; ++i)
    if (link[i] != ':') shown += static_cast<char>(std::toupper(static_cast<unsigned char>(link[i])));
  EXPECT_EQ(mac, shown.substr(0, 12));
}

// Only loopback up: a child process in a network namespace of its own, lo switched on there.
TEST(GetLocalIpAddress, LoopbackWhenOnlyLoopbackIsUp) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Only the child changes namespace, so the test process keeps its own network.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    // A network namespace alone needs privileges; paired with a new user namespace it may be
    // granted without them. Status 3 tells the parent to skip, while 4 makes the test fail.
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::_exit(3);
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // The current flags are read first so that setting IFF_UP leaves the others as they were.
    if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &request) != 0) ::_exit(4);
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(s, SIOCSIFFLAGS, &request) != 0) ::_exit(4);
    const std::wstring found = GetLocalIpAddress();
    std::string text(found.begin(), found.end());
    text += " " + GetLocalHostAddress() + " " + GetLocalMacAddress();
    [[maybe_unused]] const ssize_t n = ::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent's copy of the write end must be closed by now, or the read loop would never see the
  // end of the pipe.
  std::string text;
  char buffer[64];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "no network namespace may be made here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(text, "127.0.0.1 127.0.0.1 000000000000");
}

}  // namespace

// A missing key and an empty value both read as an empty string, so the result alone cannot tell
// them apart.
TEST(KeyValueString, PresentAbsentAndWideValues) {
  const std::map<std::wstring, std::wstring> options{{L"Port", L"554"}, {L"Name", L"\u30ab\u30e1\u30e9"}, {L"Empty", L""}};
  EXPECT_EQ(GetKeyValueString(L"Port", options), "554");
  // The narrow form is UTF-8: three katakana become nine bytes.
  EXPECT_EQ(GetKeyValueString(L"Name", options), "\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9");
  EXPECT_EQ(GetKeyValueWideString(L"Name", options), L"\u30ab\u30e1\u30e9");
  EXPECT_EQ(GetKeyValueString(L"Empty", options), "");
  EXPECT_EQ(GetKeyValueString(L"port", options), "");  // keys are matched exactly
  EXPECT_EQ(GetKeyValueWideString(L"Missing", options), L"");
}

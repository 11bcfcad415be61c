// The still-image takers' requests: a table of options and configurations against the exact
// request bytes, for the three variants; the value lists; the cookie request and the cookie
// kept from Set-Cookie; rejected quality expressions.
#include "still/StillRequest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using still::Variant;
using KestraLib::CImageConfig;
using KestraLib::CNetworkConfig;

// admin:secret
constexpr char kAuth[] = "Authorization: Basic YWRtaW46c2VjcmV0\r\n";
// The header lines shared by the requests sent straight to the camera. They stand after the
// request line (or Content-Length, for a post) and before Cookie, Authorization and Host. The
// agent request does not use them, as it sends only Connection and Host.
constexpr char kPlainHeaders[] = "Accept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n";

// A negative quality picks the constructors that take none, and then a width above 0 decides
// whether a size is passed. Image(-1, 0, 0) therefore configures neither, Image(-1, 320, 240) only
// a size, and Image(40, 0, 0) passes the quality along with a zero size.
CImageConfig Image(int quality, int width, int height) {
  if (quality < 0) return width > 0 ? CImageConfig(L"JPEG", L"Http", width, height) : CImageConfig(L"JPEG", L"Http");
  return CImageConfig(L"JPEG", L"Http", quality, width, height);
}

// What a case changes beyond its options and image. The defaults describe the usual request: the
// password that kAuth encodes, no agent, no held cookie. A case that differs in one point names
// the helper for that point and keeps the rest.
struct Extra {
  std::wstring password = L"secret";
  bool agent = false;
  bool disableQuality = false;
  std::wstring cookie;
  bool resolutionRequest = false;
};

Extra WithPassword(const std::wstring& password) {
  Extra e;
  e.password = password;
  return e;
}
Extra WithCookie(const std::wstring& cookie) {
  Extra e;
  e.cookie = cookie;
  return e;
}
// The flag alone changes nothing. The loop in RequestTexts turns it into a SetCameraAgent call,
// and the request goes to the agent only if the case also has the kAgent variant.
Extra ThroughAgent() {
  Extra e;
  e.agent = true;
  return e;
}
// Ends up as the third argument of SetDisable. The case using it has the format [quality]/0, which
// would throw if it were evaluated, so a request that comes back at all shows the quality was
// skipped.
Extra WithoutQuality() {
  Extra e;
  e.disableQuality = true;
  return e;
}
Extra ResolutionRequest() {
  Extra e;
  e.resolutionRequest = true;
  return e;
}

// One row of the table, filled by position, so the order of the fields must match the rows. The
// options and the image live in the row because the request input holds only pointers to them.
struct Case {
  const char* what;
  Variant variant;
  still::OptionMap options;
  CImageConfig image;
  std::string expected;
  Extra extra;
};

TEST(StillRequest, RequestTexts) {
  // Port 80 does not appear in the Host line, while the agent's 8080 does, as in "Host:
  // agent:8080".
  const std::string host = "Host: cam.example\r\n";
  // The rows fix the order of the lines as well as their text: request line, Content-Length for a
  // post, common headers, Cookie, Authorization, Host, empty line. In the options, the lower-case
  // key gives the parameter's name and the matching _Format key gives its value. With the list
  // {{10=low,50=mid,90=high}}, quality 40 takes the first bound not below it, 50, and so sends
  // mid, while 95 is above them all and sends an empty value. For [quality]/2, 75 gives 37.5 and
  // is sent as 37.
  const std::vector<Case> cases = {
      {"plain GET", Variant::kPlain, {{L"object", L"/still.jpg"}}, Image(-1, 0, 0),
       "GET /still.jpg HTTP/1.1\r\n" + std::string(kPlainHeaders) + kAuth + host + "\r\n", Extra{}},
      {"empty type is GET", Variant::kPlain, {{L"object", L"/s"}, {L"type", L""}}, Image(-1, 0, 0),
       "GET /s HTTP/1.1\r\n" + std::string(kPlainHeaders) + kAuth + host + "\r\n", Extra{}},
      {"post in lower case: body after the empty line, its length without the final CR LF", Variant::kPlain,
       {{L"object", L"/cgi"}, {L"type", L"post"}, {L"OtherParam", L"a=1&b=2"}}, Image(-1, 0, 0),
       "POST /cgi HTTP/1.1\r\nContent-Length: 7\r\n" + std::string(kPlainHeaders) + kAuth + host + "\r\na=1&b=2\r\n", Extra{}},
      {"resolution list hit", Variant::kPlain,
       {{L"object", L"/s"}, {L"resolution", L"resolution"}, {L"Resolution_Format", L"{{640*480=VGA, 320*240=QVGA}}"}},
       Image(-1, 320, 240), "GET /s?resolution=QVGA HTTP/1.1\r\n" + std::string(kPlainHeaders) + kAuth + host + "\r\n", Extra{}},
      {"resolution list miss sends the name and =", Variant::kPlain,
       {{L"object", L"/s"}, {L"resolution", L"resolution"}, {L"Resolution_Format", L"{{640*480=VGA,320*240=QVGA}}"}},
       Image(-1, 800, 600), "GET /s?resolution= HTTP/1.1\r\n" + std::string(kPlainHeaders) + kAuth + host + "\r\n", Extra{}},
      {"resolution template", Variant::kPlain,
       {{L"object", L"/s"}, {L"resolution", L"size"}, {L"Resolution_Format", L"[width]x[height]"}}, Image(-1, 640, 480),
       "GET /s?size=640x480 HTTP/1.1\r\n" + std::string(kPlainHeaders) + kAuth + host + "\r\n", Extra{}},
      {"quality list: mid for 40", Variant::kPlain,
       {{L"object", L"/s"}, {L"quality", L"q"}, {L"Quality_Format", L"{{10=low,50=mid,90=high}}"}}, Image(40, 0, 0),
       "GET /s?q=mid HTTP/1.1\r\n" + std::string(kPlainHeaders) + kAuth + host + "\r\n", Extra{}},
      {"quality list: empty for 95", Variant::kPlain,
       {{L"object", L"/s"}, {L"quality", L"q"}, {L"Quality_Format", L"{{10=low,50=mid,90=high}}"}}, Image(95, 0, 0),
       "GET /s?q= HTTP/1.1\r\n" + std::string(kPlainHeaders) + kAuth + host + "\r\n", Extra{}},
      {"quality expression [quality]/2 with 75", Variant::kPlain,
       {{L"object", L"/s"}, {L"quality", L"q"}, {L"Quality_Format", L"[quality]/2"}}, Image(75, 0, 0),
       "GET /s?q=37 HTTP/1.1\r\n" + std::string(kPlainHeaders) + kAuth + host + "\r\n", Extra{}},
      {"quality expression without a configured quality", Variant::kPlain,
       {{L"object", L"/s"}, {L"quality", L"q"}, {L"Quality_Format", L"[quality]/2"}}, Image(-1, 0, 0),
       "GET /s?q= HTTP/1.1\r\n" + std::string(kPlainHeaders) + kAuth + host + "\r\n", Extra{}},
      {"authentication in the query, no Authorization line", Variant::kPlain,
       {{L"object", L"/s"}, {L"authentication", L"auth"}}, Image(-1, 0, 0),
       "GET /s?auth=YWRtaW46c2VjcmV0 HTTP/1.1\r\n" + std::string(kPlainHeaders) + host + "\r\n", Extra{}},
      {"authentication escapes Base64's + and =", Variant::kPlain, {{L"object", L"/s"}, {L"authentication", L"auth"}},
       Image(-1, 0, 0), "GET /s?auth=YWRtaW46fn5%2bfg%3d%3d HTTP/1.1\r\n" + std::string(kPlainHeaders) + host + "\r\n", WithPassword(L"~~~~")},
      {"order: resolution, quality, OtherParam, authentication", Variant::kPlain,
       {{L"object", L"/s"}, {L"resolution", L"r"}, {L"Resolution_Format", L"[width]"}, {L"quality", L"q"},
        {L"Quality_Format", L"[quality]"}, {L"OtherParam", L"x=1"}, {L"authentication", L"a"}},
       Image(5, 8, 6), "GET /s?r=8&q=5&x=1&a=YWRtaW46c2VjcmV0 HTTP/1.1\r\n" + std::string(kPlainHeaders) + host + "\r\n", Extra{}},
      {"cookie line", Variant::kPlain, {{L"object", L"/s"}}, Image(-1, 0, 0),
       "GET /s HTTP/1.1\r\n" + std::string(kPlainHeaders) + "Cookie: sid=1\r\n" + kAuth + host + "\r\n",
       WithCookie(L"sid=1")},
      {"agent mode: camera id, key, agent host, no Authorization", Variant::kAgent,
       {{L"object", L"/s"}, {L"am_camera_id", L"amid"}}, Image(-1, 0, 0),
       "GET /s?amid=12&ca_registration_key=k%20%26%0d%0aX HTTP/1.1\r\nConnection: keep-alive\r\nHost: agent:8080\r\n\r\n",
       ThroughAgent()},
      {"agent variant outside agent mode is the plain request", Variant::kAgent,
       {{L"object", L"/s"}, {L"am_camera_id", L"amid"}}, Image(-1, 0, 0),
       "GET /s HTTP/1.1\r\n" + std::string(kPlainHeaders) + kAuth + host + "\r\n", Extra{}},
      {"agent variant: DisableQuality skips a rejected expression", Variant::kAgent,
       {{L"object", L"/s"}, {L"quality", L"q"}, {L"Quality_Format", L"[quality]/0"}}, Image(50, 0, 0),
       "GET /s HTTP/1.1\r\n" + std::string(kPlainHeaders) + kAuth + host + "\r\n", WithoutQuality()},
      {"Sx: [user] and [password], empty password", Variant::kSx,
       {{L"object", L"/s"}, {L"OtherParam", L"u=[user]&p=[password]"}}, Image(-1, 0, 0),
       "GET /s?u=admin&p= HTTP/1.1\r\n" + std::string(kPlainHeaders) + "Authorization: Basic YWRtaW46\r\n" + host +
           "\r\n",
       WithPassword(L"")},
      {"Sx: a password with & is escaped", Variant::kSx, {{L"object", L"/s"}, {L"OtherParam", L"u=[user]&p=[password]"}},
       Image(-1, 0, 0),
       "GET /s?u=admin&p=a%26b HTTP/1.1\r\n" + std::string(kPlainHeaders) + "Authorization: Basic YWRtaW46YSZi\r\n" +
           host + "\r\n",
       WithPassword(L"a&b")},
      {"Sx: the resolution request takes resolution_object", Variant::kSx,
       {{L"object", L"/s"}, {L"resolution_object", L"/size?w=1"}}, Image(-1, 0, 0),
       "GET /size?w=1 HTTP/1.1\r\n" + std::string(kPlainHeaders) + kAuth + host + "\r\n",
       ResolutionRequest()},
  };
  // Each row gets a network configuration of its own, so an agent or a disabled quality set for
  // one row cannot reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CNetworkConfig network(L"cam.example", 80, L"admin", c.extra.password);
    // The key holds a blank, an ampersand and a line break on purpose: in the query they must come
    // out as k%20%26%0d%0aX, or the key would end the parameter or the request line early. The 12
    // is the camera id sent as amid=12.
    if (c.extra.agent) network.SetCameraAgent(L"agent", 8080, L"k &\r\nX", 12);
    if (c.extra.disableQuality) network.SetDisable(false, false, true);
    still::CRequestInput input;
    input.variant = c.variant;
    // The input only points at the options, the network and the image, so all three must outlive
    // the BuildRequest call.
    input.options = &c.options;
    input.network = &network;
    input.image = &c.image;
    input.resolutionRequest = c.extra.resolutionRequest;
    // BuildRequest works on the caller's cookie string, so the const row's cookie is copied into a
    // variable first.
    std::wstring cookie = c.extra.cookie;
    // No callback for a cookie request is needed, since no row has an object_getcookie option.
    const still::CRequest request = still::BuildRequest(input, cookie, nullptr);
    // The whole text is compared, so an extra, missing or moved header line fails the row.
    EXPECT_EQ(request.text, c.expected);
    // Both conditions are needed: the row with the agent variant but no agent configured must
    // report false and give the plain request.
    EXPECT_EQ(request.agentMode, c.extra.agent && c.variant == Variant::kAgent);
  }
}

// The cookie request runs only while no cookie is held and not through the agent; its text
// depends on the variant.
TEST(StillRequest, CookieRequest) {
  struct CookieCase {
    Variant variant;
    bool agent;
    std::wstring held;
    std::optional<std::string> expected;  // the cookie request, or none made
  };
  const std::vector<CookieCase> cases = {
      {Variant::kPlain, false, L"",
       "GET /login HTTP/1.1\r\nAccept: *\r\nHost: cam.example\r\n" + std::string(kAuth) + "\r\n"},
      {Variant::kSx, false, L"", "GET /login HTTP/1.1\r\nAccept: */*\r\n" + std::string(kAuth) + "\r\n"},
      {Variant::kPlain, false, L"sid=9", std::nullopt},
      {Variant::kAgent, true, L"", std::nullopt},
  };
  // object_getcookie names the path of the cookie request. It is set for every row, so a row
  // without a request owes that to its held cookie or to the agent and not to a missing option.
  const still::OptionMap options = {{L"object", L"/s"}, {L"object_getcookie", L"/login"}};
  const CImageConfig image = Image(-1, 0, 0);
  for (const CookieCase& c : cases) {
    CNetworkConfig network(L"cam.example", 80, L"admin", L"secret");
    if (c.agent) network.SetCameraAgent(L"agent", 8080, L"", 1);
    still::CRequestInput input;
    input.variant = c.variant;
    input.options = &options;
    input.network = &network;
    input.image = &image;
    std::wstring cookie = c.held;
    // Stays empty unless the callback runs, so comparing it with std::nullopt also proves that no
    // cookie request was made.
    std::optional<std::string> made;
    // The callback plays the part of the fetch: it records the request text and stores the cookie
    // a camera would have set. It writes to the same string that was passed to BuildRequest, which
    // must read it again after the callback returns.
    const still::CRequest request = still::BuildRequest(input, cookie, [&](const std::wstring& path, const std::string& text) {
      EXPECT_EQ(path, L"/login");
      made = text;
      cookie = L"sid=42";
    });
    EXPECT_EQ(made, c.expected);
    if (c.expected) {
      // The new cookie has to be in the very request that caused the cookie request, not just in
      // the following one.
      EXPECT_NE(request.text.find("Cookie: sid=42\r\n"), std::string::npos) << request.text;
    }
  }
}

// The cookie is the text before the first semicolon with the blanks around it removed, so
// attributes such as Path are dropped.
TEST(StillRequest, CookieFromSetCookie) {
  EXPECT_EQ(still::CookieFromSetCookie("  sid=abc ; Path=/ "), L"sid=abc");
  EXPECT_EQ(still::CookieFromSetCookie("sid=abc"), L"sid=abc");
  // A line break in the value gives no cookie at all, not a shortened one. Copied into the Cookie
  // line, it would start a header line of its own in later requests.
  EXPECT_EQ(still::CookieFromSetCookie("sid=a\r\nX-Evil: 1"), L"");
  // The length 5 covers the four characters of sid= and the control byte, which is enough to
  // refuse the cookie.
  EXPECT_EQ(still::CookieFromSetCookie(std::string("sid=\x01", 5)), L"");
}

TEST(StillRequest, ValueLists) {
  // A format counts as a list only with both double braces. Anything else is treated as a template
  // or an expression.
  EXPECT_TRUE(still::IsValueList(L"{{1=a}}"));
  EXPECT_FALSE(still::IsValueList(L"{1=a}"));
  EXPECT_FALSE(still::IsValueList(L"{{1=a"));
  // The entry with no size before its = is passed over. In the next one the blanks around 640*480
  // do not hinder the match, but the value keeps its leading blank and loses only the trailing
  // one, hence " VGA".
  EXPECT_EQ(still::ResolutionFromList(L"{{=skip, 640*480 = VGA ,320*240=QVGA}}", 640, 480), L" VGA");
  // Without a configured size, nothing matches and the value is empty.
  EXPECT_EQ(still::ResolutionFromList(L"{{640*480=VGA,320*240=QVGA}}", -1, -1), L"");
  // The bound itself belongs to its entry: quality 10 still gives low.
  EXPECT_EQ(still::QualityFromList(L"{{10=low,50=mid}}", 10), L"low");
  EXPECT_EQ(still::QualityFromList(L"{{10=low,50=mid}}", -1), L"");
}

// A rejected quality expression (or one no int holds) is install data gone wrong: an exception
// of the core tree, with the evaluator's message, code and position.
TEST(StillRequest, RejectedQualityExpressionIsInstallData) {
  struct Bad {
    const wchar_t* format;
    const wchar_t* fragment;
  };
  // The positions refer to the text after [quality] has become 50. In "50$" the $ has index 2
  // counted from 0, and "50/0" is four characters long, so its error lies at the end. 50^999 can
  // be evaluated to no value that fits an int and gets a different message.
  for (const Bad& b : {Bad{L"[quality]/0", L"Division by 0 (code 2001, position 4)"},
                       Bad{L"[quality]$", L"Unexpected character '$' (code 1001, position 2)"},
                       Bad{L"[quality]^999", L"out of range"}}) {
    const still::OptionMap options = {{L"object", L"/s"}, {L"quality", L"q"}, {L"Quality_Format", b.format}};
    const CNetworkConfig network(L"cam.example", 80, L"admin", L"secret");
    const CImageConfig image = Image(50, 0, 0);
    still::CRequestInput input;
    input.options = &options;
    input.network = &network;
    input.image = &image;
    // The throw site given here must travel into the exception. Its revision is checked below.
    input.site = {"$Rev: 3477 $", "./StaticImageObject.cpp"};
    std::wstring cookie;
    try {
      still::BuildRequest(input, cookie, nullptr);
      // Reached only if nothing was thrown. Without it, an accepted expression would pass the test
      // unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const KestraLib::CException_DataError& e) {
      // Caught as the general data error and then tested for the install data class, so both
      // levels of the hierarchy are checked.
      EXPECT_NE(dynamic_cast<const KestraLib::CException_InstallDataError*>(&e), nullptr);
      EXPECT_NE(std::wstring(e.GetWideMessage()).find(b.fragment), std::wstring::npos) << e.GetWideMessage();
      EXPECT_STREQ(e.GetRevision(), "$Rev: 3477 $");
    }
  }
}

}  // namespace

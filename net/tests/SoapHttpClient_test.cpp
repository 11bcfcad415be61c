// The SOAP transport's endpoint check: only a host name or a dotted IPv4 address with a port,
// and a plain path, may name where a request goes.
#include "net/SoapHttpClient.h"

#include <gtest/gtest.h>

namespace {

TEST(SoapEndpoint, OnlyHostNamesAndIpv4AddressesWithAPortPass) {
  const struct {
    const char* url;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:8080/es/session/session.php", true},
      {"http://rs-1.example.com:1/es", true},
      {"http://server:65535/x", true},
      {"http://host/evil:80/es/session/session.php", false},
      {"http://a@b:80/es", false},
      {"http://a b:80/es", false},
      {"http://a?b:80/es", false},
      {"http://a#b:80/es", false},
      {"http://a\r\nX: 1:80/es", false},
      {"http://:80/es", false},
      {"http://host:0/es", false},
      {"http://host:65536/es", false},
      {"http://host:-1/es", false},
      {"http://256.1.1.1:80/es", false},
      {"http://1.2.3:80/es", false},
      {"http://-host:80/es", false},
      {"http://host..x:80/es", false},
      {"https://host:80/es", false},
      {"http://host:80/es/a b", false},
      {"http://host:80/es?x", false},
  };
  for (const auto& c : cases) {
    RsSoap::CSoapEndpoint endpoint;
    EXPECT_EQ(RsSoap::ParseEndpoint(c.url, endpoint), c.ok) << c.url;
  }
  RsSoap::CSoapEndpoint endpoint;
  ASSERT_TRUE(RsSoap::ParseEndpoint("http://10.1.2.3:8080/es/camera/escamera.php", endpoint));
  EXPECT_EQ(endpoint.host, "10.1.2.3");
  EXPECT_EQ(endpoint.port, 8080);
  EXPECT_EQ(endpoint.path, "/es/camera/escamera.php");
}

}  // namespace

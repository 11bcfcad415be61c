// The transport of the recording-server proxies: one HTTP/1.1 POST of a SOAP envelope over the
// socket layer's CMyLockedSocket, one connection per call, every wait (connect, send, receive)
// bounded by the proxy's time-out. Answers longer than the socket layer's peer-length cap are
// refused.
#pragma once

#include <string>
#include <string_view>

namespace RsSoap {

// An endpoint "http://host:port/path". The host must be a host name (letters, digits, "-"
// and "." in labels) or a dotted IPv4 address, the port 1 to 65535 and the path free of blanks,
// control characters, "?" and "#": anything else would change where the request goes.
struct CSoapEndpoint {
  std::string host;
  int port = 0;
  std::string path;
};
bool ParseEndpoint(std::string_view url, CSoapEndpoint& endpoint);
bool IsValidServerHost(std::string_view host);

// The outcome of one POST.
struct CSoapHttpAnswer {
  int status = 0;
  std::string body;
};

// SOAP 1.1 (text/xml with a SOAPAction header) or SOAP 1.2 (application/soap+xml whose action
// parameter names the action).
enum class SoapVersion { k11, k12 };

class CSoapHttpClient {
 public:
  // Posts the envelope with the headers Host, Content-Length, Content-Type, Accept and, for
  // SOAP 1.1, SOAPAction ("\"<action>\""). False when nothing was answered in time, the
  // connection failed or the answer could not be read; the status line's code otherwise.
  static bool Post(const CSoapEndpoint& endpoint, std::string_view soapAction, const std::string& envelope,
                   unsigned timeoutMilliseconds, CSoapHttpAnswer& answer, SoapVersion version = SoapVersion::k11);
};

}  // namespace RsSoap

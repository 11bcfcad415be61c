/*
 * Carries one SOAP request over HTTP: the proxy's stored address is parsed into an endpoint, the
 * envelope is posted with the proxy's timeout, and the HTTP status becomes the HRESULT.
 */
#include "RecServerClient/SoapProxy.h"

#include "net/SoapHttpClient.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace RsSoap {

HRESULT CSoapProxy::Exchange(const std::string& serviceNamespace, const char* operation,
                             const std::string& envelope, std::string& answer) {
  CSoapEndpoint endpoint;
  CSoapHttpAnswer http;
  HRESULT hr = E_FAIL;
  if (!ParseEndpoint(platform::WideToUtf8(m_url), endpoint)) {
    if (platform::IsTraceEnabled())
      platform::OutputDebugString(std::string("RecServerClient: ") + operation + ": address refused\n");
    return E_FAIL;
  }
  const bool answered = CSoapHttpClient::Post(endpoint, serviceNamespace, envelope, m_timeout, http);
  // Only status 200 writes answer. Status 202 gives S_FALSE, which also passes SUCCEEDED, so a
  // caller must compare with S_OK before reading answer.
  if (answered && http.status == 200) {
    answer = std::move(http.body);
    hr = S_OK;
  } else if (answered && http.status == 202) {
    hr = S_FALSE;
  }
  if (platform::IsTraceEnabled()) {
    platform::OutputDebugString(std::string("RecServerClient: ") + operation + " " + endpoint.path + ": " +
                                (answered ? "status " + std::to_string(http.status) : std::string("no answer")) +
                                "\n");
  }
  return hr;
}

}  // namespace RsSoap

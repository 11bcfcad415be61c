// The common part of the recording-server service proxies: the endpoint address, the time-out
// and one call (envelope out, answer in). Status 200 carries the answer, 202 succeeds without
// one (the output keeps its initial values), 500 (a fault) and every other status fail; so do
// an unreachable server, a time-out and an answer that does not read.
#pragma once

#include <string>

#include "RecServerClient/SoapEnvelope.h"
#include "platform/com/types.h"

// One operation of a service proxy: op(in, out) sends the part In and reads the part Out, the
// parts named as the types are ("Logout_In", "Logout_Out").
#define RS_SOAP_OPERATION(op, In, Out) \
  HRESULT op(const In& in, Out& out) { return Invoke(#op, #In, in, #Out, out); }

namespace RsSoap {

class CSoapProxy {
 public:
  // The time-out of a proxy whose owner sets none.
  static constexpr unsigned kDefaultTimeout = 10000;

  CSoapProxy(std::string serviceNamespace, std::wstring defaultUrl)
      : m_namespace(std::move(serviceNamespace)), m_url(std::move(defaultUrl)) {}

  void SetUrl(const std::wstring& url) { m_url = url; }
  const std::wstring& GetUrl() const { return m_url; }
  // Bounds each wait on the connection (connect, send, receive).
  void SetTimeout(unsigned milliseconds) { m_timeout = milliseconds; }
  unsigned GetTimeout() const { return m_timeout; }

 protected:
  // One operation: S_OK with out filled from the answer, E_FAIL for any failure.
  template <class In, class Out>
  HRESULT Invoke(const char* operation, const char* inPart, const In& in, const char* outPart, Out& out,
                 const std::string* serviceNamespace = nullptr) {
    const std::string& ns = serviceNamespace ? *serviceNamespace : m_namespace;
    CSoapEnvelopeWriter writer(ns, operation, inPart);
    In fields = in;
    fields.Visit(writer);
    std::string body;
    const HRESULT hr = Exchange(ns, operation, writer.Finish(), body);
    if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
    CSoapAnswerReader reader;
    Out answer = out;
    if (!reader.Open(body, ns, operation, outPart) || !reader.Read(answer)) return E_FAIL;
    out = std::move(answer);
    return S_OK;
  }

 private:
  // Posts the envelope to the address: S_OK with the body of a 200 answer, S_FALSE for a 202
  // answer, E_FAIL otherwise. Traces the operation and its outcome, never the envelope.
  HRESULT Exchange(const std::string& serviceNamespace, const char* operation, const std::string& envelope,
                   std::string& answer);

  std::string m_namespace;
  std::wstring m_url;
  unsigned m_timeout = kDefaultTimeout;
};

}  // namespace RsSoap

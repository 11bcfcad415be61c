/*
 * Runs the same bytes through the SOAP answer reader as the reply to four operations of the
 * session and agent services. What is read is dropped and no result is checked, so an input fails
 * only by crashing or hanging the reader or by a sanitizer report. The seeds are mostly full
 * envelopes around one response, plus a few inputs that are not a normal answer.
 */
#include "SoapAnswerFuzz.h"

#include <string>
#include <string_view>

#include "RecServerClient/AgentService.h"
#include "RecServerClient/SessionService.h"

namespace SoapAnswerFuzz {
namespace {

// Reader and Out are new for each call, so nothing read for one operation reaches the next. Read
// runs only after Open has accepted the body for this namespace, operation and part.
template <class Out>
void Read(std::string_view body, const char* ns, const char* operation, const char* part) {
  RsSoap::CSoapAnswerReader reader;
  Out out;
  if (reader.Open(body, ns, operation, part)) reader.Read(out);
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Binds the prefix ns to the service namespace, so inner has to name its response element with
// "ns:". The text is inserted without escaping, which lets a seed bring its own markup and
// character references.
std::string Envelope(const std::string& ns, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ns=\"" +
         ns + "\"><SOAP-ENV:Body>" + inner + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

}  // namespace

void ReadAnswer(const std::uint8_t* data, std::size_t size) {
  // The view carries its length, so the input needs no terminator and zero bytes inside it stay
  // part of the body. It does not own the bytes; data must outlive the reads.
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  Read<kesSessionService::ErLogin_Out>(body, "urn:Session", "erLogin", "ErLogin_Out");
  Read<kesSessionService::Login_Out>(body, "urn:Session", "login", "Login_Out");
  Read<KesAgentService::getRecordingServerInfo_Out>(body, "urn:AgentService", "getRecordingServerInfo",
                                                    "getRecordingServerInfo_Out");
  // The operation and its part differ in name here: the seed's response element is
  // setAgentManagerInfoResponse, while the part inside it is setAgentManager_Out.
  Read<KesAgentService::setAgentManager_Out>(body, "urn:AgentService", "setAgentManagerInfo",
                                             "setAgentManager_Out");
}

std::vector<std::vector<std::uint8_t>> Seeds() {
  // After a plain login answer come the edge cases in order: a nil string, a number with spaces
  // around it and escapes that decode to "<refused&A"; the largest signed 32-bit return code,
  // 2147483647; an array whose second item has only an id; an array without type attributes, with
  // nil written as "1" and an empty name; a fault in place of a response; a document type with its
  // own entity; and text that is not XML.
  return {
      Bytes(Envelope("urn:Session",
                     "<ns:erLoginResponse><ErLogin_Out><sessionKey>k1</sessionKey><returnCode>0</returnCode>"
                     "<returnMessage/></ErLogin_Out></ns:erLoginResponse>")),
      Bytes(Envelope("urn:Session",
                     "<ns:erLoginResponse><ErLogin_Out><sessionKey xsi:nil=\"true\"/><returnCode> -5 "
                     "</returnCode><returnMessage>&lt;refused&amp;&#x41;</returnMessage></ErLogin_Out>"
                     "</ns:erLoginResponse>")),
      Bytes(Envelope("urn:Session",
                     "<ns:loginResponse><Login_Out><userId>1</userId><userType>2</userType><serverType>3"
                     "</serverType><sessionKey>s</sessionKey><returnCode>2147483647</returnCode>"
                     "<returnMessage>ok</returnMessage></Login_Out></ns:loginResponse>")),
      Bytes(Envelope("urn:AgentService",
                     "<ns:getRecordingServerInfoResponse><getRecordingServerInfo_Out><serverList_Array_Out "
                     "xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"ns:serverList[2]\"><item><id>1</id>"
                     "<address>10.0.0.1</address><serverName>a</serverName></item><item><id>2</id></item>"
                     "</serverList_Array_Out><returnCode>403</returnCode></getRecordingServerInfo_Out>"
                     "</ns:getRecordingServerInfoResponse>")),
      Bytes(Envelope("urn:AgentService",
                     "<ns:setAgentManagerInfoResponse><setAgentManager_Out><returnDeleteCode>6"
                     "</returnDeleteCode><returnSetCodeList_Array_Out><item><cameraReturnCode>1"
                     "</cameraReturnCode><cameraErrorString xsi:nil=\"1\"/><cameraId>3</cameraId>"
                     "<cameraName></cameraName></item></returnSetCodeList_Array_Out><returnCode>415"
                     "</returnCode></setAgentManager_Out></ns:setAgentManagerInfoResponse>")),
      Bytes(Envelope("urn:Session",
                     "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>bad</faultstring>"
                     "</SOAP-ENV:Fault>")),
      Bytes("<!DOCTYPE x [<!ENTITY e \"eeeeeeeeee\">]><x>&e;&e;</x>"),
      Bytes("not xml at all"),
  };
}

}  // namespace SoapAnswerFuzz

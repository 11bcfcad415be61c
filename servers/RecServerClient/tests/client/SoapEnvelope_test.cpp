// The envelope writer and the answer reader on their own: the exact request text, and answers
// that a server (or something posing as one) may send.
#include <gtest/gtest.h>

#include "RecServerClient/AgentService.h"
#include "RecServerClient/EsCameraService.h"
#include "RecServerClient/SessionService.h"
#include "RsTestSupport.h"

namespace {

using RsSoap::CSoapAnswerReader;
using RsSoap::CSoapEnvelopeWriter;

// An unset session key goes out as an xsi:nil element and an empty string as an empty element, so
// SoapString has to keep the two states apart. The nil request is compared as a whole text, which
// pins the namespace declarations, the part name and the order of the fields at once.
TEST(SoapEnvelope, DeleteRequestTextNilEmptyAndEscapedStrings) {
  kesEsCameraService::EsDeleteCameraInfo_In in;
  in.rsServerId = 3;
  in.cameraId = -7;
  // The writer is given the service namespace, the operation and the input part; Visit then adds
  // the fields, and Finish is called last to get the complete text. Each request here has a writer
  // of its own.
  CSoapEnvelopeWriter nil("urn:EsCamera", "esDeleteCameraInfo", "EsDeleteCameraInfo_In");
  in.Visit(nil);
  EXPECT_EQ(nil.Finish(),
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soap:Body "
            "soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><snp:esDeleteCameraInfo "
            "xmlns:snp=\"urn:EsCamera\"><EsDeleteCameraInfo_In><sessionKey xsi:nil=\"1\"/><rsServerId>3</rsServerId>"
            "<cameraId>-7</cameraId></EsDeleteCameraInfo_In></snp:esDeleteCameraInfo></soap:Body></soap:Envelope>");

  // The carriage return has to leave as character reference 13, because an XML parser turns a
  // literal one into a line feed and the key would change on the way. The Japanese key leaves as
  // UTF-8, three bytes a character: U+65E5 becomes e6 97 a5.
  const struct {
    RsSoap::SoapString value;
    const char* element;
  } cases[] = {{L"", "<sessionKey/>"},
               {L"a<b>&\"c\"\r", "<sessionKey>a&lt;b&gt;&amp;&quot;c&quot;&#13;</sessionKey>"},
               {L"\u65e5\u672c", "<sessionKey>\xe6\x97\xa5\xe6\x9c\xac</sessionKey>"}};
  for (const auto& c : cases) {
    in.sessionKey = c.value;
    CSoapEnvelopeWriter writer("urn:EsCamera", "esDeleteCameraInfo", "EsDeleteCameraInfo_In");
    in.Visit(writer);
    const std::string text = writer.Finish();
    // Searching with both neighbours included also proves that the key is the first field of the
    // part and that nothing stands between it and rsServerId.
    EXPECT_NE(text.find(std::string("<EsDeleteCameraInfo_In>") + c.element + "<rsServerId>"), std::string::npos)
        << text;
    EXPECT_FALSE(rstest::Canonical(text).empty()) << "well-formed";
  }
}

// The array element has to state its item type and count, here [2] for the two entries, with each
// entry in an item element. The bool fields are written as the words true and false, and
// sessionKey follows the array because that is the order in which Visit hands over the fields.
TEST(SoapEnvelope, ArraysCarryTheirTypeAndCount) {
  KesAgentService::setUseAgentManagerCamera_In in;
  in.useAgentManagerCameraList_Array_In = {{4, true}, {5, false}};
  in.sessionKey = L"k";
  CSoapEnvelopeWriter writer("urn:AgentService", "setUseAgentManagerCamera", "setUseAgentManagerCamera_In");
  in.Visit(writer);
  const std::string text = writer.Finish();
  EXPECT_NE(text.find("<useAgentManagerCameraList_Array_In xsi:type=\"soapenc:Array\" "
                      "soapenc:arrayType=\"snp:UseAgentManagerCameraList[2]\"><item><camera_id>4</camera_id>"
                      "<is_use>true</is_use></item><item><camera_id>5</camera_id><is_use>false</is_use></item>"
                      "</useAgentManagerCameraList_Array_In><sessionKey>k</sessionKey>"),
            std::string::npos)
      << text;
}

// erLogin answers: whether the reader takes them, and what it reads.
struct AnswerCase {
  const char* name;
  std::string body;
  // The result expected of Open: the envelope, the response element with its namespace, and the
  // output part were all found.
  bool opens;
  // The result expected of Read. When it is false the three values below are only fillers, since
  // the loop compares them after a successful read alone.
  bool reads;
  RsSoap::SoapString sessionKey;
  int returnCode;
  RsSoap::SoapString returnMessage;
};

// Builds an answer whose defaults are what Open looks for, so a case changes one of namespace,
// response element or part to make just that one wrong. The response element carries the ns
// prefix, the part and its fields none.
std::string Login(const std::string& fields, const std::string& ns = "urn:Session",
                  const std::string& element = "erLoginResponse", const std::string& part = "ErLogin_Out") {
  return rstest::Envelope(ns, "<ns:" + element + "><" + part + ">" + fields + "</" + part + "></ns:" + element + ">");
}

// Damage to the frame fails Open, while a bad value passes Open and fails Read. Blanks around an
// integer are accepted, so " -3 " reads as -3, but 12a, an empty element and 2147483648, one above
// the largest 32-bit int, are refused. Unknown fields are skipped, and the entity declared in a
// document type stays as its literal reference.
TEST(SoapAnswerReader, ErLoginAnswers) {
  const RsSoap::SoapString nil;
  const AnswerCase cases[] = {
      {"plain", Login("<sessionKey>k</sessionKey><returnCode>0</returnCode><returnMessage>m</returnMessage>"), true,
       true, L"k", 0, L"m"},
      {"fields_out_of_order_and_unknown_ones",
       Login("<extra><x/></extra><returnMessage>m</returnMessage><returnCode>12</returnCode><sessionKey>k</sessionKey>"),
       true, true, L"k", 12, L"m"},
      {"nil_and_empty", Login("<sessionKey xsi:nil=\"true\"/><returnCode> -3 </returnCode><returnMessage/>"), true,
       true, nil, -3, L""},
      {"missing_fields_keep_initial_values", Login("<returnCode>4</returnCode>"), true, true, nil, 4, nil},
      {"escapes", Login("<sessionKey>a&amp;b&#x41;&lt;</sessionKey><returnMessage>&#26085;</returnMessage>"), true,
       true, L"a&bA<", 0, L"\u65e5"},
      {"int_not_a_number", Login("<returnCode>12a</returnCode>"), true, false, nil, 0, nil},
      {"int_out_of_range", Login("<returnCode>2147483648</returnCode>"), true, false, nil, 0, nil},
      {"int_empty", Login("<returnCode/>"), true, false, nil, 0, nil},
      {"nil_not_boolean", Login("<sessionKey xsi:nil=\"yes\"/>"), true, false, nil, 0, nil},
      {"wrong_namespace", Login("<returnCode>1</returnCode>", "urn:EsCamera"), false, false, nil, 0, nil},
      {"no_response_element", Login("<returnCode>1</returnCode>", "urn:Session", "erLogin"), false, false, nil, 0, nil},
      {"no_output_part", Login("<returnCode>1</returnCode>", "urn:Session", "erLoginResponse", "Other"), false,
       false, nil, 0, nil},
      {"fault",
       rstest::Envelope("urn:Session", "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode></SOAP-ENV:Fault>"),
       false, false, nil, 0, nil},
      {"not_xml", "HTTP junk <<<", false, false, nil, 0, nil},
      {"not_an_envelope", "<Envelope><Body/></Envelope>", false, false, nil, 0, nil},
      {"truncated", Login("<returnCode>1</returnCode>").substr(0, 200), false, false, nil, 0, nil},
      {"entity_of_a_document_type_not_expanded",
       "<!DOCTYPE e [<!ENTITY big \"xxxxxxxx\">]>" + Login("<sessionKey>&big;</sessionKey>"), true, true, L"&big;", 0,
       nil},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSoapAnswerReader reader;
    // A mismatch here ends the whole test and not just this case, as ASSERT returns from the
    // function; the trace above tells which case it was.
    ASSERT_EQ(reader.Open(c.body, "urn:Session", "erLogin", "ErLogin_Out"), c.opens);
    if (!c.opens) continue;
    // A new output for every case, so that a field absent from the answer shows its initial value
    // and not one left by the case before.
    kesSessionService::ErLogin_Out out;
    EXPECT_EQ(reader.Read(out), c.reads);
    if (!c.reads) continue;
    EXPECT_EQ(out.sessionKey, c.sessionKey);
    EXPECT_EQ(out.returnCode, c.returnCode);
    EXPECT_EQ(out.returnMessage, c.returnMessage);
  }
}

TEST(SoapAnswerReader, ArrayElementsInOrderAndABadElementFailsTheRead) {
  const std::string good = rstest::Envelope(
      "urn:AgentService",
      "<ns:getUseAgentManagerCameraResponse><getUseAgentManagerCamera_Out><useAgentManagerCameraList_Array_Out "
      "xsi:type=\"SOAP-ENC:Array\"><item><camera_id>7</camera_id></item><item><camera_id>-9</camera_id></item>"
      "</useAgentManagerCameraList_Array_Out><returnCode>1</returnCode></getUseAgentManagerCamera_Out>"
      "</ns:getUseAgentManagerCameraResponse>");
  CSoapAnswerReader reader;
  ASSERT_TRUE(reader.Open(good, "urn:AgentService", "getUseAgentManagerCamera", "getUseAgentManagerCamera_Out"));
  KesAgentService::getUseAgentManagerCamera_Out out;
  ASSERT_TRUE(reader.Read(out));
  // Has to be an ASSERT, as the two lines below index the array and would run past its end if it
  // were shorter.
  ASSERT_EQ(out.useAgentManagerCameraList_Array_Out.size(), 2u);
  EXPECT_EQ(out.useAgentManagerCameraList_Array_Out[0].camera_id, 7);
  EXPECT_EQ(out.useAgentManagerCameraList_Array_Out[1].camera_id, -9);

  // Only the second item's number is spoilt and the length stays the same, so the XML remains
  // well-formed. Open therefore succeeds again on the same reader, and it is Read that has to
  // fail, although the first item is still good.
  std::string bad = good;
  bad.replace(bad.find("-9"), 2, "x9");
  ASSERT_TRUE(reader.Open(bad, "urn:AgentService", "getUseAgentManagerCamera", "getUseAgentManagerCamera_Out"));
  EXPECT_FALSE(reader.Read(out));
}

}  // namespace

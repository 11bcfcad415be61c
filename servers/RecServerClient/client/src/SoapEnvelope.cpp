/*
 * Turns part structures into SOAP request text and reads answers back into them. A structure's
 * Visit drives both directions: it calls the writer or the field reader once per field, and the
 * overload for the field's type does the work. The writer's constructor opens the elements that
 * Finish closes, so the fields must be visited in between. For an answer, Open finds the output
 * part first and Read then fills the structure from its children.
 */
#include "RecServerClient/SoapEnvelope.h"

#include <charconv>
#include <cstring>

#include "platform/text.h"

namespace RsSoap {
namespace {

// Quotes are escaped too because the service namespace is written through here as an attribute
// value.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;  // a parser would turn a raw CR into LF
      default: out.push_back(c);
    }
  }
}

std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  // Text of blanks alone has no first character to keep and comes back empty.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

CSoapEnvelopeWriter::CSoapEnvelopeWriter(std::string_view serviceNamespace, std::string_view operation,
                                         std::string_view part)
    : m_operation(operation), m_part(part) {
  m_text = "<soap:Envelope xmlns:soap=\"";
  m_text += kEnvelopeNamespace;
  m_text += "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:soapenc=\"";
  m_text += kEncodingNamespace;
  m_text += "\"><soap:Body soap:encodingStyle=\"";
  m_text += kEncodingNamespace;
  m_text += "\"><snp:" + m_operation + " xmlns:snp=\"";
  AppendEscaped(m_text, serviceNamespace);
  // Envelope, body, operation and part all stay open here for the fields to follow.
  m_text += "\"><" + m_part + ">";
}

void CSoapEnvelopeWriter::operator()(const char* name, int value) {
  m_text += std::string("<") + name + ">" + std::to_string(value);
  EndElement(name);
}

void CSoapEnvelopeWriter::operator()(const char* name, bool value) {
  m_text += std::string("<") + name + ">" + (value ? "true" : "false");
  EndElement(name);
}

void CSoapEnvelopeWriter::operator()(const char* name, const SoapString& value) {
  // Nil and empty stay distinct on the wire: no value gives xsi:nil, an empty string gives a bare
  // element.
  if (!value) {
    m_text += std::string("<") + name + " xsi:nil=\"1\"/>";
  } else if (value->empty()) {
    m_text += std::string("<") + name + "/>";
  } else {
    m_text += std::string("<") + name + ">";
    AppendEscaped(m_text, platform::WideToUtf8(*value));
    EndElement(name);
  }
}

void CSoapEnvelopeWriter::BeginArray(const char* name, const char* typeName, std::size_t count) {
  // Three items of a type named "T" give soapenc:arrayType="snp:T[3]"; the count must match the
  // items written next.
  m_text += std::string("<") + name + " xsi:type=\"soapenc:Array\" soapenc:arrayType=\"snp:" + typeName + "[" +
            std::to_string(count) + "]\">";
}

void CSoapEnvelopeWriter::EndElement(const char* name) { m_text += std::string("</") + name + ">"; }

std::string CSoapEnvelopeWriter::Finish() {
  // Closes the elements in the reverse of the order the constructor opened them; m_text itself is
  // left unchanged.
  return m_text + "</" + m_part + "></snp:" + m_operation + "></soap:Body></soap:Envelope>";
}

std::string_view LocalName(std::string_view qualifiedName) {
  const std::size_t colon = qualifiedName.find(':');
  return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

std::string NamespaceOf(pugi::xml_node node, std::string_view qualifiedName) {
  const std::size_t colon = qualifiedName.find(':');
  // "snp:login" looks for the attribute "xmlns:snp", a name without a prefix for plain "xmlns".
  const std::string attribute =
      colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(qualifiedName.substr(0, colon));
  // Walks outwards from the node, so the nearest declaration wins, as XML scoping requires.
  for (pugi::xml_node n = node; n; n = n.parent()) {
    if (n.type() != pugi::node_element) continue;
    if (pugi::xml_attribute a = n.attribute(attribute.c_str())) return a.value();
  }
  return {};
}

bool ParseSchemaInt(std::string_view text, int& value) {
  text = Trim(text);
  // std::from_chars does not accept a leading plus, which XML Schema allows, so it is removed
  // first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  int parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole text must be used up: " +42 " gives 42, while "42x" and the too large "2147483648"
  // fail and leave value untouched.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

bool ParseSchemaBoolean(std::string_view text, bool& value) {
  text = Trim(text);
  if (text == "true" || text == "1") {
    value = true;
  } else if (text == "false" || text == "0") {
    value = false;
  } else {
    return false;
  }
  return true;
}

pugi::xml_node CSoapFieldReader::Child(const char* name) const {
  // Looks at direct children only and takes the first match, so a repeated field's later elements
  // are ignored.
  for (pugi::xml_node child = m_node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && LocalName(child.name()) == name) return child;
  }
  return {};
}

void CSoapFieldReader::operator()(const char* name, int& value) {
  if (const pugi::xml_node child = Child(name)) {
    // An element that is present but empty fails here, unlike a missing one.
    if (!ParseSchemaInt(child.text().get(), value)) m_ok = false;
  }
}

void CSoapFieldReader::operator()(const char* name, bool& value) {
  if (const pugi::xml_node child = Child(name)) {
    if (!ParseSchemaBoolean(child.text().get(), value)) m_ok = false;
  }
}

void CSoapFieldReader::operator()(const char* name, SoapString& value) {
  const pugi::xml_node child = Child(name);
  if (!child) return;
  for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
    if (LocalName(a.name()) != "nil") continue;
    // Only a nil attribute in the schema instance namespace counts; the same name elsewhere is
    // skipped.
    if (NamespaceOf(child, a.name()) != "http://www.w3.org/2001/XMLSchema-instance") continue;
    bool nil = false;
    if (!ParseSchemaBoolean(a.value(), nil)) {
      m_ok = false;
      return;
    }
    // A nil of "0" or "false" falls through, and the element's text is read as usual.
    if (nil) {
      value.reset();
      return;
    }
  }
  const std::string_view text = child.text().get();
  // Checked before the conversion, so malformed bytes fail the read instead of ending up in the
  // field.
  if (!platform::IsValidUtf8(text)) {
    m_ok = false;
    return;
  }
  value = platform::Utf8ToWide(text);
}

bool CSoapAnswerReader::Open(std::string_view body, std::string_view serviceNamespace, std::string_view operation,
                             std::string_view part) {
  // A failed Open leaves the part empty. Read would then fill nothing and still return true, so
  // callers must check Open first.
  m_part = {};
  // Escapes (the five predefined entities and character references) only: no document type,
  // no entity declarations, nothing loaded from elsewhere.
  const unsigned options = pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata_single;
  if (!m_document.load_buffer(body.data(), body.size(), options, pugi::encoding_utf8)) return false;
  const pugi::xml_node envelope = m_document.document_element();
  if (LocalName(envelope.name()) != "Envelope" || NamespaceOf(envelope, envelope.name()) != kEnvelopeNamespace)
    return false;
  pugi::xml_node soapBody;
  for (pugi::xml_node n = envelope.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && LocalName(n.name()) == "Body" &&
        NamespaceOf(n, n.name()) == kEnvelopeNamespace) {
      soapBody = n;
      break;
    }
  }
  if (!soapBody) return false;
  const std::string response = std::string(operation) + "Response";
  for (pugi::xml_node n = soapBody.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || LocalName(n.name()) != response ||
        NamespaceOf(n, n.name()) != serviceNamespace)
      continue;
    for (pugi::xml_node p = n.first_child(); p; p = p.next_sibling()) {
      // The part is matched by local name alone, whereas the response element around it must also
      // be in the service namespace.
      if (p.type() == pugi::node_element && LocalName(p.name()) == part) {
        m_part = p;
        return true;
      }
    }
    // The first matching response element decides; later ones are not searched for the part.
    return false;
  }
  return false;
}

}  // namespace RsSoap

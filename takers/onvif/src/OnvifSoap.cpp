/*
 * Writes SOAP requests as text and reads the answers through pugixml. A request body is joined
 * from fixed XML and escaped values, then BuildEnvelope wraps it with a login token whose nonce
 * and time feed both the digest and the elements sent beside it. Each answer reader parses the
 * text into a document of its own, steps to the SOAP Body and searches below it by local name; the
 * three that extract values refuse a Fault first. UriPath works on plain text and cuts the
 * addresses so found. Nothing is kept between calls.
 */
#include "onvif/OnvifSoap.h"

#include "media/base64.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <pugixml.hpp>

#include <cctype>
#include <cstring>
#include <ctime>
#include <sstream>

namespace onvif {

namespace {

constexpr const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kWsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* kWsu = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* kDigestType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr const char* kBase64Type =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// pugixml does the escaping: the text becomes a character node of a scratch document and is
// printed, so "a<b&c" comes out as "a&lt;b&amp;c". The text goes in as a C string and so ends at
// its first NUL.
std::string Escaped(const std::string& text) {
  pugi::xml_document doc;
  doc.append_child(pugi::node_pcdata).set_value(text.c_str());
  std::ostringstream out;
  // print, unlike save, writes no XML declaration, and format_raw adds no indentation or line
  // breaks; either would end up inside the element.
  doc.print(out, "", pugi::format_raw);
  return out.str();
}

// "tt:Uri" gives "Uri"; a name without a colon comes back whole.
std::string LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// The first element below node (depth first) whose local name is name.
pugi::xml_node FindLocal(pugi::xml_node node, const char* name) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (LocalName(child.name()) == name) return child;
    // A child's whole subtree is searched before its next sibling; a null node counts as false, so
    // the loop goes on.
    if (pugi::xml_node found = FindLocal(child, name)) return found;
  }
  return {};
}

// The Body of a SOAP answer, or null.
pugi::xml_node Body(pugi::xml_document& doc, std::string_view answer) {
  // The node returned points into doc, so the caller must keep doc alive while using it. Text that
  // does not parse, such as an empty or cut-off answer, gives a null node.
  if (!doc.load_buffer(answer.data(), answer.size(), pugi::parse_default, pugi::encoding_utf8)) return {};
  pugi::xml_node envelope = doc.document_element();
  // Only the local name is compared, not the SOAP namespace.
  if (LocalName(envelope.name()) != "Envelope") return {};
  for (pugi::xml_node child = envelope.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && LocalName(child.name()) == "Body") return child;
  return {};
}

// Takes the element's own text without surrounding white space; an element that is blank or has no
// text gives an empty string, which the readers report as failure.
std::string Text(pugi::xml_node node) {
  std::string text = node.child_value();
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  // The form is "2026-01-01T00:00:00Z": 20 characters and the NUL, well within the buffer.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

std::string PasswordDigest(std::string_view nonce, std::string_view created, std::string_view password) {
  std::string input;
  // The digest covers the nonce's raw bytes, not the Base64 form that is sent, and the order of
  // the three parts is fixed; the server must arrive at the same hash.
  input.append(nonce).append(created).append(password);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha1(), nullptr) != 1) return {};
  return Base64Encode(digest, size);
}

std::string BuildEnvelope(const std::string& user, const std::string& password, const std::string& body) {
  unsigned char nonce[16];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return {};
  // Read once, because the same text must go into the digest and into Created; a second reading
  // could fall into the next second and the login would fail.
  const std::string created = UtcNow();
  // The explicit length keeps zero bytes inside the nonce.
  const std::string nonceText(reinterpret_cast<const char*>(nonce), sizeof nonce);
  // The user name is escaped here, but body goes in as it is and must already be well-formed XML.
  std::string envelope = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + "<s:Envelope xmlns:s=\"" +
                         kSoap12 + "\"><s:Header><wsse:Security s:mustUnderstand=\"1\" xmlns:wsse=\"" + kWsse +
                         "\" xmlns:wsu=\"" + kWsu + "\"><wsse:UsernameToken><wsse:Username>" + Escaped(user) +
                         "</wsse:Username><wsse:Password Type=\"" + kDigestType + "\">" +
                         PasswordDigest(nonceText, created, password) + "</wsse:Password><wsse:Nonce EncodingType=\"" +
                         kBase64Type + "\">" + Base64Encode(nonce, sizeof nonce) + "</wsse:Nonce><wsu:Created>" +
                         created + "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header><s:Body>" + body +
                         "</s:Body></s:Envelope>";
  return envelope;
}

std::string GetCapabilitiesBody() {
  return "<GetCapabilities xmlns=\"http://www.onvif.org/ver10/device/wsdl\"><Category>Media</Category>"
         "</GetCapabilities>";
}

std::string GetProfilesBody() { return "<GetProfiles xmlns=\"http://www.onvif.org/ver10/media/wsdl\"/>"; }

std::string GetStreamUriBody(const std::string& profileToken, const std::string& streamType,
                             const std::string& protocol) {
  // Stream and Transport switch the default namespace to the schema's, which Protocol inherits;
  // StreamSetup and ProfileToken stay in the media service's.
  return "<GetStreamUri xmlns=\"http://www.onvif.org/ver10/media/wsdl\"><StreamSetup>"
         "<Stream xmlns=\"http://www.onvif.org/ver10/schema\">" +
         Escaped(streamType) + "</Stream><Transport xmlns=\"http://www.onvif.org/ver10/schema\"><Protocol>" +
         Escaped(protocol) + "</Protocol></Transport></StreamSetup><ProfileToken>" + Escaped(profileToken) +
         "</ProfileToken></GetStreamUri>";
}

// Also false for an answer that does not parse or has no Body, so false alone does not mean the
// answer is usable.
bool IsFault(std::string_view answer) {
  pugi::xml_document doc;
  const pugi::xml_node body = Body(doc, answer);
  return body && FindLocal(body, "Fault");
}

bool ReadMediaAddress(std::string_view answer, std::string& address) {
  pugi::xml_document doc;
  const pugi::xml_node body = Body(doc, answer);
  if (!body || FindLocal(body, "Fault")) return false;
  // The search narrows to Media first, since other services in the answer can carry an XAddr of
  // their own.
  const pugi::xml_node media = FindLocal(body, "Media");
  const pugi::xml_node xaddr = media ? FindLocal(media, "XAddr") : pugi::xml_node();
  if (!xaddr) return false;
  address = Text(xaddr);
  return !address.empty();
}

bool ReadProfileTokens(std::string_view answer, std::vector<std::string>& tokens) {
  pugi::xml_document doc;
  const pugi::xml_node body = Body(doc, answer);
  if (!body || FindLocal(body, "Fault")) return false;
  const pugi::xml_node response = FindLocal(body, "GetProfilesResponse");
  if (!response) return false;
  std::vector<pugi::xml_node> profiles;
  for (pugi::xml_node child = response.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && LocalName(child.name()) == "Profiles") profiles.push_back(child);
  // Reached only once the response element is found; on a false return the caller's list is
  // unchanged.
  tokens.clear();
  // A profile without a token attribute still adds an empty string, so that positions keep
  // matching the profile numbers. No profiles at all gives true with an empty list.
  for (const pugi::xml_node& profile : profiles) tokens.push_back(profile.attribute("token").value());
  return true;
}

bool ReadStreamUri(std::string_view answer, std::string& uri) {
  pugi::xml_document doc;
  const pugi::xml_node body = Body(doc, answer);
  if (!body || FindLocal(body, "Fault")) return false;
  const pugi::xml_node media = FindLocal(body, "MediaUri");
  const pugi::xml_node value = media ? FindLocal(media, "Uri") : pugi::xml_node();
  if (!value) return false;
  uri = Text(value);
  return !uri.empty();
}

bool UriPath(std::string_view uri, std::string& path) {
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return false;
  for (std::size_t i = 0; i < scheme; ++i) {
    const char c = uri[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  const std::size_t authority = scheme + 3;
  std::size_t end = uri.find_first_of("/?#", authority);
  if (end == authority) return false;  // no host
  if (end == std::string_view::npos) {
    path = "/";
    return true;
  }
  // A query directly after the host gets a slash in front: "?only=query" becomes "/?only=query".
  path = uri[end] == '/' ? std::string(uri.substr(end)) : "/" + std::string(uri.substr(end));
  const std::size_t fragment = path.find('#');
  if (fragment != std::string::npos) path.resize(fragment);
  return true;
}

}  // namespace onvif

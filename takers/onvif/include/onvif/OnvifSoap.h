// The ONVIF calls of the bridge stand-in: SOAP 1.2 envelopes with a WS-Security UsernameToken
// (password digest) for the device service's GetCapabilities and the media service's
// GetProfiles and GetStreamUri, and the readers of their answers. Answers are read with
// pugixml, elements matched by local name whatever their prefixes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace onvif {

// The UsernameToken's password digest: Base64(SHA-1(nonce + created + password)).
std::string PasswordDigest(std::string_view nonce, std::string_view created, std::string_view password);

// A whole envelope with the token of user and password (a fresh nonce, the current UTC time)
// around body (one element, as XML text). Empty when no random nonce could be made.
std::string BuildEnvelope(const std::string& user, const std::string& password, const std::string& body);

std::string GetCapabilitiesBody();
std::string GetProfilesBody();
// streamType "RTP-Unicast" or "RTP-Multicast"; protocol "RTSP".
std::string GetStreamUriBody(const std::string& profileToken, const std::string& streamType,
                             const std::string& protocol);

// True when the answer is a SOAP envelope holding a Fault.
bool IsFault(std::string_view answer);
// The media service address of a GetCapabilities answer.
bool ReadMediaAddress(std::string_view answer, std::string& address);
// The profile tokens of a GetProfiles answer, in their order.
bool ReadProfileTokens(std::string_view answer, std::vector<std::string>& tokens);
// The stream URI of a GetStreamUri answer.
bool ReadStreamUri(std::string_view answer, std::string& uri);

// The part of an absolute URI after its scheme, host and port ("/" when none), query
// included; false for a text that is no absolute URI.
bool UriPath(std::string_view uri, std::string& path);

}  // namespace onvif

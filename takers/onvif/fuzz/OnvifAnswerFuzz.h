// Fuzz entry of the bridge's answer readers: the input is read as a GetCapabilities, a
// GetProfiles and a GetStreamUri answer, and a URI found is cut to its path. Refusals are
// expected; a crash, an overread or a hang is a failure.
#pragma once

#include "onvif/OnvifSoap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline void FuzzOnvifAnswer(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  std::string address, uri, path;
  std::vector<std::string> tokens;
  onvif::IsFault(answer);
  if (onvif::ReadMediaAddress(answer, address)) onvif::UriPath(address, path);
  onvif::ReadProfileTokens(answer, tokens);
  if (onvif::ReadStreamUri(answer, uri)) onvif::UriPath(uri, path);
  onvif::UriPath(answer, path);
}

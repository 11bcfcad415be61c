// Fuzz entry of the Digest challenge: the input is a WWW-Authenticate value, parsed and then
// answered for two methods. No header, or one ending with CR LF, is expected; a crash, an
// overread or a hang is a failure.
#pragma once

#include "rtsp/DigestAuth.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

inline void FuzzDigestChallenge(const std::uint8_t* data, std::size_t size) {
  CDigestAuth auth;
  auth.ParseChallenge(401, std::string_view(reinterpret_cast<const char*>(data), size));
  auth.SetDigestUri("rtsp://127.0.0.1/live");
  for (const char* method : {"DESCRIBE", static_cast<const char*>(nullptr)}) {
    std::string header;
    if (auth.BuildAuthorizationWithCnonce(method, "user", header, "password", "0123456789abcdef") &&
        (header.size() < 2 || header.compare(header.size() - 2, 2, "\r\n") != 0))
      std::abort();
  }
}

// stunnel in the foreground in front of a plain TCP server: TLS on 127.0.0.1:acceptPort with
// the certificate, each connection forwarded to 127.0.0.1:connectPort. Its configuration and
// log lie in the folder given. The constructor returns once the port accepts connections;
// the destructor ends it.
#pragma once

#include "tlstest/TestCertificates.h"

#include <sys/types.h>

#include <filesystem>

namespace tlstest {

class CStunnel {
 public:
  // Throws std::runtime_error when stunnel does not start or does not listen within 10 s.
  CStunnel(const CCertificate& certificate, int acceptPort, int connectPort, const std::filesystem::path& folder);
  ~CStunnel();
  CStunnel(const CStunnel&) = delete;
  CStunnel& operator=(const CStunnel&) = delete;

  int Port() const { return m_port; }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
};

}  // namespace tlstest

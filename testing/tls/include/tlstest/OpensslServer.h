// openssl s_server -WWW on 127.0.0.1 with an ephemeral port, serving the files of a folder:
// "GET /name HTTP/1.0" is answered with "HTTP/1.0 200 ok", "Content-type: text/plain", no
// Content-Length, the file's bytes and a TLS close. With a file to send, it is no web server:
// each client gets that file's bytes after the handshake and nothing more. Started by the
// constructor (which reads the port from the server's ACCEPT line), ended by the destructor.
#pragma once

#include "tlstest/TestCertificates.h"

#include <sys/types.h>

#include <filesystem>

namespace tlstest {

class COpensslServer {
 public:
  COpensslServer(const CCertificate& certificate, const std::filesystem::path& documentRoot,
                 const std::filesystem::path& sendFile = {});
  ~COpensslServer();
  COpensslServer(const COpensslServer&) = delete;
  COpensslServer& operator=(const COpensslServer&) = delete;

  int Port() const { return m_port; }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
};

}  // namespace tlstest

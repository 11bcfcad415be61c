// Shared pieces of the recording-server client tests: the gSOAP test server (started with an
// ephemeral port of 127.0.0.1, serving a bounded number of requests, its decoded fields read
// back line by line), the stand-in encryption component's registration, and SOAP answer texts
// and request helpers for the fake camera.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakecamera/FakeCamera.h"
#include "testprograms/ChildProcess.h"
#include "platform/com.h"
#include "platform/registry.h"

namespace rstest {

namespace fs = std::filesystem;

// The test recording server of tests/soapserver, for `count` requests.
class CSoapServer {
 public:
  explicit CSoapServer(int count) {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    m_log = fs::path(base ? base : "/tmp") / ("rs-soap-" + std::to_string(::getpid()) + "-" + std::to_string(++Serial()));
    fs::remove(m_log);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    testprograms::ChildSpec spec(KESTRA_RS_SOAP_SERVER, {KESTRA_RS_SOAP_SERVER, m_log.string(), std::to_string(count)});
    spec.descriptors = {testprograms::ChildSpec::Copy(fds[1], 1)};
    m_pid = testprograms::StartChild(spec);
    ::close(fds[1]);
    if (m_pid < 0) {
      ::close(fds[0]);
      throw std::runtime_error("the SOAP server did not start");
    }
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(fds[0]);
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) {
      ::kill(m_pid, SIGKILL);  // the destructor does not run for a constructor that throws
      ::waitpid(m_pid, nullptr, 0);
      throw std::runtime_error("the SOAP server gave no port");
    }
  }
  ~CSoapServer() {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    std::error_code ignored;
    fs::remove(m_log, ignored);
  }
  CSoapServer(const CSoapServer&) = delete;
  CSoapServer& operator=(const CSoapServer&) = delete;

  int Port() const { return m_port; }
  // One line per request served: the operation and its decoded fields, or "fault <code>".
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits (at most 20 s) until `count` lines were written.
  std::vector<std::string> WaitLines(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto lines = Lines();
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines = Lines();
    }
    return lines;
  }

 private:
  static int& Serial() {
    static int serial = 0;
    return serial;
  }
  fs::path m_log;
  pid_t m_pid = -1;
  int m_port = 0;
};

inline int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline const fs::path kEncryptorModule = fs::path(KESTRA_OUT_DIR) / "testmodules/TestCredentialEncrypt.so";
inline const fs::path kClientModule = fs::path(KESTRA_OUT_DIR) / "KestraLib/RecServerClient.so";

// Registers (or removes) the stand-in encryption component in this process's class registry.
inline void RegisterEncryptor(bool on) {
  const std::string command = std::string("'") + KESTRA_REGSVR + "' " + (on ? "" : "-u ") + "'" +
                              kEncryptorModule.string() + "' >/dev/null 2>&1";
  if (Run(command) != 0) throw std::runtime_error("regsvr failed");
}

inline void RegisterClient() {
  if (Run(std::string("'") + KESTRA_REGSVR + "' '" + kClientModule.string() + "' >/dev/null 2>&1") != 0)
    throw std::runtime_error("regsvr failed");
}

// What the stand-in encryption component makes of a text under a key.
inline std::string TestEncrypted(const std::string& key, const std::string& clear) {
  unsigned sum = 0;
  for (char c : key) sum += static_cast<unsigned char>(c);
  return "enc" + std::to_string(sum) + ":" + std::string(clear.rbegin(), clear.rend());
}

// Sets (or with an empty optional removes) the key text setting of the client.
inline void SetCredentialKeySetting(const std::string* key) {
  const fs::path file = platform::RegistryFilePath();
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::trunc);
  if (key) out << "[HKEY_CURRENT_USER\\Software\\Kestra\\RecServerClient]\nCredentialKey=" << *key << "\n";
}

// A SOAP answer of the fake camera.
inline std::string Envelope(const std::string& ns, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ns=\"" +
         ns + "\"><SOAP-ENV:Body>" + inner + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}
inline std::string HttpAnswer(const std::string& body, const std::string& status = "HTTP/1.1 200 OK") {
  return fakecamera::HttpHeader(status, {"Content-Type: text/xml; charset=utf-8",
                                         "Content-Length: " + std::to_string(body.size()), "Connection: close"}) +
         body;
}
inline std::string LoginAnswer(const std::string& sessionKey, int code, const std::string& message) {
  return HttpAnswer(Envelope("urn:Session", "<ns:erLoginResponse><ErLogin_Out><sessionKey>" + sessionKey +
                                                "</sessionKey><returnCode>" + std::to_string(code) +
                                                "</returnCode><returnMessage>" + message +
                                                "</returnMessage></ErLogin_Out></ns:erLoginResponse>"));
}
inline std::string CodeAnswer(const std::string& ns, const std::string& operation, const std::string& part, int code,
                              const std::string& message) {
  return HttpAnswer(Envelope(ns, "<ns:" + operation + "Response><" + part + "><returnCode>" + std::to_string(code) +
                                     "</returnCode><returnMessage>" + message + "</returnMessage></" + part +
                                     "></ns:" + operation + "Response>"));
}

// Parts of a raw request the fake camera kept.
struct CRawRequest {
  std::string requestLine;
  std::vector<std::string> headers;
  std::string body;
};
inline CRawRequest SplitRequest(const std::string& raw) {
  CRawRequest r;
  const std::size_t end = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, end);
  r.body = end == std::string::npos ? std::string() : raw.substr(end + 4);
  std::istringstream lines(head);
  std::getline(lines, r.requestLine);
  if (!r.requestLine.empty() && r.requestLine.back() == '\r') r.requestLine.pop_back();
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    r.headers.push_back(line);
  }
  return r;
}
// The operation element's local name in a request body ("erLogin", "logout", ...).
inline std::string OperationOf(const std::string& body) {
  const std::size_t start = body.find("<snp:");
  if (start == std::string::npos) return {};
  const std::size_t end = body.find_first_of(" >", start);
  return body.substr(start + 5, end - start - 5);
}

// The canonical form (xmllint --c14n) of an XML text; empty when xmllint refuses it.
inline std::string Canonical(const std::string& xml) {
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  const fs::path file = fs::path(base ? base : "/tmp") / ("c14n-" + std::to_string(::getpid()) + ".xml");
  std::ofstream(file, std::ios::binary) << xml;
  std::string out;
  FILE* pipe = ::popen((std::string("'") + KESTRA_XMLLINT + "' --nonet --c14n '" + file.string() + "' 2>/dev/null").c_str(), "r");
  if (pipe) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (::pclose(pipe) != 0) out.clear();
  }
  fs::remove(file);
  return out;
}

}  // namespace rstest

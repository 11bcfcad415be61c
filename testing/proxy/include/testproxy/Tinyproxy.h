// tinyproxy in the foreground on a port of 127.0.0.1, with its configuration and log in a
// folder of its own; ended by the destructor. With ConnectPort entries given, CONNECT to any
// other port is refused ("HTTP/1.1 403 Access violation"); without, every port is allowed.
#pragma once

#include "testports/FreePort.h"
#include "testprograms/ChildProcess.h"
#include "testprograms/Programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace testproxy {

class CTinyproxy {
 public:
  explicit CTinyproxy(const std::vector<int>& connectPorts = {})
      : m_folder(std::filesystem::temp_directory_path() / ("kestra-tinyproxy-" + std::to_string(::getpid()) + "-" +
                                                           std::to_string(NextId()))) {
    std::filesystem::create_directories(m_folder);
    for (int attempt = 0; attempt < 20 && m_pid <= 0; ++attempt) {
      m_port = testports::FreeLoopbackPort();
      std::ofstream conf(m_folder / "tinyproxy.conf");
      conf << "Port " << m_port << "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 10\nLogFile \""
           << (m_folder / "tinyproxy.log").string() << "\"\nLogLevel Info\nMaxClients 10\n";
      for (int port : connectPorts) conf << "ConnectPort " << port << "\n";
      conf.close();
      // Run directly, not through a shell: the signal on the test's death reaches tinyproxy.
      testprograms::ChildSpec spec(testprograms::RequireProgram("tinyproxy"),
                                   {"tinyproxy", "-d", "-c", (m_folder / "tinyproxy.conf").string()});
      spec.descriptors = {testprograms::ChildSpec::Open("/dev/null", O_WRONLY, 1),
                          testprograms::ChildSpec::Open("/dev/null", O_WRONLY, 2)};
      m_pid = testprograms::StartChild(spec);
      if (!WaitListening()) Stop();
    }
  }
  ~CTinyproxy() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  CTinyproxy(const CTinyproxy&) = delete;
  CTinyproxy& operator=(const CTinyproxy&) = delete;

  bool Running() const { return m_pid > 0; }
  int Port() const { return m_port; }
  // The "ProxyServerList" entry of this proxy.
  std::string ListEntry() const { return "127.0.0.1:" + std::to_string(m_port); }
  std::string Log() const {
    std::ifstream in(m_folder / "tinyproxy.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  static int NextId() {
    static int id = 0;
    return ++id;
  }
  // Listening once its log says so: a connect alone could reach another process that holds
  // the port while this tinyproxy fails to bind it and ends.
  bool WaitListening() {
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
      }
      if (Log().find("Starting main loop") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // SIGTERM, and SIGKILL when it has not ended within five seconds.
  void Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
      ended = ::waitpid(m_pid, nullptr, WNOHANG) == m_pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
  }

  std::filesystem::path m_folder;
  int m_pid = -1;
  int m_port = 0;
};

}  // namespace testproxy

// A Python peer of a test (fake camera, fake ONVIF device, RTSP test peer): /usr/bin/python3
// runs the script with its arguments on 127.0.0.1; the first line of its standard output is the
// port it listens on. Stop() (and the destructor) ends it with SIGTERM and waits for it; it is
// killed when the process that started it dies (see ChildProcess.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testprograms {

class CPythonPeer {
 public:
  // Throws std::runtime_error "<what>: ..." when python3 does not start or prints no port.
  CPythonPeer(const std::string& what, const std::string& script, const std::vector<std::string>& arguments);
  ~CPythonPeer() { Stop(); }
  CPythonPeer(const CPythonPeer&) = delete;
  CPythonPeer& operator=(const CPythonPeer&) = delete;

  int Port() const { return m_port; }
  pid_t Pid() const { return m_pid; }
  void Stop();

 private:
  pid_t m_pid = -1;
  int m_port = 0;
};

}  // namespace testprograms

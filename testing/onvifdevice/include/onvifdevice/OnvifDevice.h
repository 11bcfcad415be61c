// The fake ONVIF device (onvif_device.py) for a test: started on 127.0.0.1 with an ephemeral
// port and a password, stopped by the destructor. Modes: "normal", "fault", "truncated",
// "huge", "silent".
#pragma once

#include "testprograms/PythonPeer.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace onvifdevice {

class COnvifDevice {
 public:
  explicit COnvifDevice(const std::string& password, const std::string& mode = "normal");
  ~COnvifDevice();
  COnvifDevice(const COnvifDevice&) = delete;
  COnvifDevice& operator=(const COnvifDevice&) = delete;

  int Port() const { return m_peer->Port(); }
  static const char* User() { return "admin"; }
  // Every request so far (request line, headers and body), in arrival order.
  std::vector<std::string> Requests() const;

 private:
  std::filesystem::path m_folder;
  std::unique_ptr<testprograms::CPythonPeer> m_peer;
};

}  // namespace onvifdevice

/*
 * Starts the Python device with a temporary folder of its own and reads back the requests it
 * leaves there as .txt files. The folder is the only channel for them, so it must exist before the
 * peer starts and outlive it.
 */
#include "onvifdevice/OnvifDevice.h"

#include "testprograms/PythonPeer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace onvifdevice {

COnvifDevice::COnvifDevice(const std::string& password, const std::string& mode) {
  static std::atomic<int> next{0};
  // The process id separates test programs, the counter separates devices within one.
  m_folder = std::filesystem::temp_directory_path() /
             ("kestra-onvif-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
  std::filesystem::create_directories(m_folder);
  m_peer = std::make_unique<testprograms::CPythonPeer>("fake ONVIF device", KESTRA_ONVIF_DEVICE_SCRIPT,
                                                       std::vector<std::string>{password, m_folder.string(), mode});
}

COnvifDevice::~COnvifDevice() {
  // Stopped first, so that it cannot write into the folder while it is being removed.
  m_peer.reset();
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

std::vector<std::string> COnvifDevice::Requests() const {
  std::vector<std::filesystem::path> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder, ignored))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  // Directory order is unspecified; arrival order comes from sorting the file names.
  std::sort(files.begin(), files.end());
  std::vector<std::string> requests;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    requests.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return requests;
}

}  // namespace onvifdevice

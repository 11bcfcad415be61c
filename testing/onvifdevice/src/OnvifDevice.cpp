#include "onvifdevice/OnvifDevice.h"

#include "testprograms/Programs.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace onvifdevice {

COnvifDevice::COnvifDevice(const std::string& password, const std::string& mode) {
  static std::atomic<int> next{0};
  m_folder = std::filesystem::temp_directory_path() /
             ("kestra-onvif-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
  std::filesystem::create_directories(m_folder);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("fake ONVIF device: no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const std::string python = testprograms::RequireProgram("/usr/bin/python3");
  const std::string script = KESTRA_ONVIF_DEVICE_SCRIPT, folder = m_folder.string();
  char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()), const_cast<char*>(password.c_str()),
                  const_cast<char*>(folder.c_str()), const_cast<char*>(mode.c_str()), nullptr};
  const int spawned = posix_spawn(&m_pid, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error("fake ONVIF device: python3 did not start");
  }
  std::string line;
  char c;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(pipeFds[0]);
  m_port = std::atoi(line.c_str());
  if (m_port <= 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    throw std::runtime_error("fake ONVIF device: no port");
  }
}

COnvifDevice::~COnvifDevice() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

std::vector<std::string> COnvifDevice::Requests() const {
  std::vector<std::filesystem::path> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder, ignored))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> requests;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    requests.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return requests;
}

}  // namespace onvifdevice

#include "rtsppeer/RtspPeer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

extern char** environ;

namespace rtsppeer {

CRtspPeer::CRtspPeer(const std::vector<CMount>& mounts, const COptions& options) {
  std::vector<std::string> args = {"python3", KESTRA_RTSP_PEER_SCRIPT, "--port", std::to_string(options.port),
                                   "--transport", options.transport, "--auth", options.auth,
                                   "--user", options.user, "--password", options.password};
  for (const CMount& mount : mounts) args.push_back(mount.path + "=" + mount.kind + ":" + mount.file.string());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("rtsp peer: no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, KESTRA_RTSP_PEER_PYTHON, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error("rtsp peer: python3 did not start");
  }
  m_pid = pid;
  std::string line;
  char c;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(pipeFds[0]);
  m_port = std::atoi(line.c_str());
  if (m_port <= 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    throw std::runtime_error("rtsp peer: no port");
  }
}

CRtspPeer::~CRtspPeer() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
}

std::string CRtspPeer::Url(const std::string& path) const {
  return "rtsp://127.0.0.1:" + std::to_string(m_port) + path;
}

std::filesystem::path MakeMedia(const std::filesystem::path& folder, const std::string& kind, int seconds) {
  const std::string video = "-f lavfi -i testsrc2=s=320x240:r=25 ";
  const std::string mpeg4 = "-f lavfi -i testsrc2=s=178x146:r=25 ";
  const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=16000 ";
  const std::string tone8k = "-f lavfi -i sine=frequency=440:sample_rate=8000 ";
  const std::string h264 = "-c:v libx264 -profile:v baseline -bf 0 -g 25 -pix_fmt yuv420p ";
  const std::string m4v = "-c:v mpeg4 -g 25 ";
  const std::string aac = "-c:a aac -ac 1 ";
  const std::map<std::string, std::pair<std::string, std::string>> recipes = {
      {"h264", {video + h264, "mp4"}},
      {"mpeg4", {mpeg4 + m4v, "mp4"}},
      {"aac", {tone + aac, "mp4"}},
      {"h264+aac", {video + tone + h264 + aac, "mp4"}},
      {"mpeg4+aac", {mpeg4 + tone + m4v + aac, "mp4"}},
      {"pcmu", {tone8k + "-c:a pcm_mulaw -ac 1 ", "wav"}},
      {"g726", {tone8k + "-c:a pcm_s16le -ac 1 ", "wav"}},
      {"jpeg", {video + "-c:v mjpeg -q:v 5 ", "avi"}},
  };
  const auto recipe = recipes.find(kind);
  if (recipe == recipes.end()) return {};
  std::string stem = kind;
  for (char& ch : stem)
    if (ch == '+') ch = '_';
  const std::filesystem::path file = folder / (stem + "." + recipe->second.second);
  const std::string command = "ffmpeg -hide_banner -loglevel error -y " + recipe->second.first + "-t " +
                              std::to_string(seconds) + " '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return file;
}

}  // namespace rtsppeer

/*
 * Runs a Python RTSP server as a child process and makes the media it serves by calling ffmpeg.
 * MakeMedia comes first, since its result goes into a mount's file; the constructor then turns
 * mounts and options into command-line arguments and starts the server. Url takes the port from
 * that running server, so it also works when port 0 was asked for.
 */
#include "rtsppeer/RtspPeer.h"

#include "testprograms/Programs.h"

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace rtsppeer {

CRtspPeer::CRtspPeer(const std::vector<CMount>& mounts, const COptions& options) {
  std::vector<std::string> args = {"--port", std::to_string(options.port), "--transport", options.transport,
                                   "--auth", options.auth, "--user", options.user, "--password", options.password};
  if (options.linkedNamespace) args.push_back("--linked-namespace");
  m_address = options.linkedNamespace ? kLinkedPeerAddress : "127.0.0.1";
  // Yields for example "/av=h264+aac:/tmp/h264_aac.mp4".
  for (const CMount& mount : mounts) args.push_back(mount.path + "=" + mount.kind + ":" + mount.file.string());
  testprograms::RequirePythonModule("gi");  // GStreamer's bindings, named with their package
  m_peer = std::make_unique<testprograms::CPythonPeer>("rtsp peer", KESTRA_RTSP_PEER_SCRIPT, args);
}

CRtspPeer::~CRtspPeer() = default;

std::string CRtspPeer::Url(const std::string& path) const {
  return "rtsp://" + m_address + ":" + std::to_string(Port()) + path;
}

std::filesystem::path MakeMedia(const std::filesystem::path& folder, const std::string& kind, int seconds) {
  const std::string video = "-f lavfi -i testsrc2=s=320x240:r=25 ";
  const std::string mpeg4 = "-f lavfi -i testsrc2=s=178x146:r=25 ";
  const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=16000 ";
  const std::string tone8k = "-f lavfi -i sine=frequency=440:sample_rate=8000 ";
  // Baseline profile allows only 4:2:0 chroma and no B-frames, hence the pixel format and -bf 0.
  const std::string h264 = "-c:v libx264 -profile:v baseline -bf 0 -g 25 -pix_fmt yuv420p ";
  const std::string m4v = "-c:v mpeg4 -g 25 ";
  const std::string aac = "-c:a aac -ac 1 ";
  // Each fragment ends with a space so they can be joined. Both inputs must precede the codec
  // options, because ffmpeg applies options to the next file named.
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
  // "h264+aac" becomes "h264_aac.mp4". The length is not part of the name, so a second call for
  // the same kind and folder overwrites the first file.
  for (char& ch : stem)
    if (ch == '+') ch = '_';
  const std::filesystem::path file = folder / (stem + "." + recipe->second.second);
  // The generated sources have no end; -t after the inputs limits the output. The quotes allow
  // spaces in the path.
  const std::string command = "ffmpeg -hide_banner -loglevel error -y " + recipe->second.first + "-t " +
                              std::to_string(seconds) + " '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return file;
}

}  // namespace rtsppeer

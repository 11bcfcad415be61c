// The RTSP test peer of the network tests: testing/rtsp-peer/rtsp_peer.py (gst-rtsp-server) on
// 127.0.0.1, serving media files that ffmpeg makes at test time, one shared media per mount.
// The object starts the server, reads the port it prints and ends it when destroyed.
//
//   const auto file = rtsppeer::MakeMedia(folder, "h264+aac");
//   rtsppeer::CRtspPeer peer({{"/av", "h264+aac", file}});
//   ... DESCRIBE peer.Url("/av") ...
#pragma once

#include "testprograms/PythonPeer.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rtsppeer {

struct CMount {
  std::string path;  // "/av"
  std::string kind;  // h264, mpeg4, aac, h264+aac, mpeg4+aac, pcmu, g726, jpeg
  std::filesystem::path file;
};

struct COptions {
  int port = 0;                  // 0: an ephemeral port
  std::string transport = "any"; // udp, multicast, tcp or any (interleaved TCP also serves HTTP tunnels)
  std::string auth = "none";     // none, basic or digest
  std::string user = {};
  std::string password = {};
  // The server in a network namespace of its own, joined to the test's by a veth pair (the
  // test's namespace must be private: KESTRA_IN_OWN_NETNS). Multicast needs it: on one host the
  // server holds the group ports a client would bind.
  bool linkedNamespace = false;
};

// Where a linked-namespace peer listens, and the test namespace's side of the pair.
inline constexpr const char* kLinkedPeerAddress = "10.9.0.2";
inline constexpr const char* kLinkedClientAddress = "10.9.0.1";

class CRtspPeer {
 public:
  // Throws std::runtime_error when the server does not start.
  explicit CRtspPeer(const std::vector<CMount>& mounts, const COptions& options = {});
  ~CRtspPeer();
  CRtspPeer(const CRtspPeer&) = delete;
  CRtspPeer& operator=(const CRtspPeer&) = delete;

  int Port() const { return m_peer->Port(); }
  // The server's process (a test may kill it to play a camera that dies).
  pid_t Pid() const { return m_peer->Pid(); }
  // 127.0.0.1, or kLinkedPeerAddress for a linked-namespace peer.
  const std::string& Address() const { return m_address; }
  // "rtsp://<address>:<port><path>"
  std::string Url(const std::string& path) const;

 private:
  std::string m_address;
  std::unique_ptr<testprograms::CPythonPeer> m_peer;
};

// A file of the kind (as CMount names them) made by ffmpeg in folder: 320x240 H.264 baseline
// at 25 fps with a key frame every second, 178x146 MPEG-4 Part 2, 16 kHz mono AAC, 8 kHz mono
// mu-law or 16-bit PCM (for G.726), 320x240 motion JPEG; `seconds` long. Empty when ffmpeg fails.
std::filesystem::path MakeMedia(const std::filesystem::path& folder, const std::string& kind, int seconds = 2);

}  // namespace rtsppeer

// The RTSP-over-HTTP tunnel peer of the first-generation tunnel tests: testing/tunnelpeer/
// tunnel_peer.py on 127.0.0.1 with an ephemeral port. It keeps a tunnel's session across POST
// connections (a first-generation camera opens a new POST for each request), answers OPTIONS,
// DESCRIBE, SETUP, PLAY, GET_PARAMETER and TEARDOWN, and after PLAY sends each access unit of
// the given Annex B stream once as interleaved RTP at 25 frames a second. Every HTTP head and
// every decoded RTSP request is kept with its arrival time. The object ends the peer when
// destroyed.
//
//   tunnelpeer::CTunnelPeer peer(clip.stream);
//   network = CNetworkConfig(L"127.0.0.1", peer.Port(), ...);
#pragma once

#include "testprograms/PythonPeer.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tunnelpeer {

struct CRequest {
  long ms = 0;       // milliseconds since the peer started
  std::string kind;  // "http" (a GET or POST head) or "rtsp" (a request decoded from a POST)
  std::string text;
};

class CTunnelPeer {
 public:
  // stream: Annex B with an access unit delimiter before each access unit. sdpExtra: lines
  // added to the video media description (joined by CR LF). widthAnswer: the whole answer to a
  // GET without a session cookie (the width query).
  explicit CTunnelPeer(const std::vector<std::uint8_t>& stream, const std::string& sdpExtra = "",
                       const std::string& widthAnswer = "HTTP/1.1 204 No Content\r\n\r\n");
  ~CTunnelPeer();
  CTunnelPeer(const CTunnelPeer&) = delete;
  CTunnelPeer& operator=(const CTunnelPeer&) = delete;

  int Port() const { return m_peer->Port(); }
  // Every request so far, in arrival order.
  std::vector<CRequest> Requests() const;
  // The RTSP requests whose method is `method`.
  std::vector<CRequest> Rtsp(const std::string& method) const;
  // Waits until at least count RTSP requests of the method arrived; false at the time-out.
  bool WaitFor(const std::string& method, std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  std::filesystem::path m_folder;
  std::unique_ptr<testprograms::CPythonPeer> m_peer;
};

}  // namespace tunnelpeer

/*
 * Plays the far end of a tunnel for a test by running a Python script as a child process, and
 * reads back what that script logged. The constructor writes the stream into a fresh temporary
 * folder and passes the script that file's path, a log path and two strings. The log is the only
 * channel back: Requests parses it from the start at each call, Rtsp filters the result and
 * WaitFor polls Rtsp. Folder and script live as long as the object.
 */
#include "tunnelpeer/TunnelPeer.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tunnelpeer {

namespace {

std::filesystem::path MakeFolder() {
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto folder = base / ("kestra-tunnelpeer-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    // create_directory returns false for a name that already exists, which leads to another try;
    // other failures throw.
    if (std::filesystem::create_directory(folder)) return folder;
  }
  throw std::runtime_error("tunnel peer: no folder");
}

}  // namespace

CTunnelPeer::CTunnelPeer(const std::vector<std::uint8_t>& stream, const std::string& sdpExtra,
                         const std::string& widthAnswer)
    : m_folder(MakeFolder()) {
  try {
    const auto file = m_folder / "stream.h264";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // script starts.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                static_cast<std::streamsize>(stream.size()));
    m_peer = std::make_unique<testprograms::CPythonPeer>(
        "tunnel peer", KESTRA_TUNNELPEER_SCRIPT,
        std::vector<std::string>{file.string(), (m_folder / "requests.log").string(), sdpExtra, widthAnswer});
  } catch (...) {
    // No destructor runs for an object whose construction threw.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
    throw;
  }
}

CTunnelPeer::~CTunnelPeer() {
  // The script goes first, because it was given paths inside the folder removed below.
  m_peer.reset();
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

std::vector<CRequest> CTunnelPeer::Requests() const {
  std::ifstream in(m_folder / "requests.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<CRequest> requests;
  std::size_t at = 0;
  // A record is "ms kind length", a line feed, length bytes of text and a closing line feed. For
  // "12 rtsp 5\nHELLO\n", line is 9, the text starts at 10 and the next record at 16. Counting
  // bytes lets the text contain line feeds itself.
  while (at < log.size()) {
    const std::size_t line = log.find('\n', at);
    if (line == std::string::npos) break;
    std::istringstream fields(log.substr(at, line - at));
    CRequest request;
    std::size_t length = 0;
    // A record whose end is not in the log yet stops the parse; a later call reads it whole.
    if (!(fields >> request.ms >> request.kind >> length) || line + 1 + length + 1 > log.size()) break;
    request.text = log.substr(line + 1, length);
    requests.push_back(std::move(request));
    at = line + 1 + length + 1;
  }
  return requests;
}

std::vector<CRequest> CTunnelPeer::Rtsp(const std::string& method) const {
  std::vector<CRequest> found;
  // The space after the method keeps a longer word with the same beginning from matching.
  for (CRequest& request : Requests())
    if (request.kind == "rtsp" && request.text.rfind(method + " ", 0) == 0) found.push_back(std::move(request));
  return found;
}

bool CTunnelPeer::WaitFor(const std::string& method, std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Checked before the deadline, so even a zero timeout looks once.
    if (Rtsp(method).size() >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tunnelpeer

// One HTTP command to a camera on a new connection, shared by the commanded takers: "[ip]" is
// taken from the connected socket before the request text is built.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace commanded {

// Lets a stream thread's stop end the command exchange in progress (its connect or read).
class CCommandStop {
 public:
  // `stop` sets the stop flag of the connection in progress.
  void Attach(std::function<void()> stop);
  void Detach();
  // Ends the exchange in progress and every later one, until Resume.
  void Stop();
  // The close sequence sends its commands even after a stop.
  void Resume();

 private:
  std::mutex m_lock;
  std::function<void()> m_stopConnection;
  bool m_bStopped = false;
};

// An error record: type (0 none, 1 socket or local, 2 camera status) and code.
struct CommandError {
  int type = 0;
  int code = 0;
};

// The address the camera reaches us on: the local address of the connected socket, or the
// first local interface's address when that gives none (or 0.0.0.0).
std::string CommandLocalAddress(int socket);

// Builds a request text from the local address of the command connection.
using RequestBuilder = std::function<std::string(const std::string& localIp)>;

// Sends the request to server:port: the reply body of a 200 answer with a positive length
// (empty for 204, without a length, or without the read flag). A failed connection records
// the socket's error; no response header records the socket's failure or its time-out
// (1, 258); another status (2, status); a length past the socket layer's cap (1, -4). An empty
// request sends nothing. With a proxy list ("host:port|..."), the connection goes through the
// proxies and "[ip]" is the first local interface's address: the connected socket then faces
// the proxy, not the camera.
std::string SendCommand(const std::string& server, int port, const RequestBuilder& build, bool read,
                        CommandError& error, CCommandStop* stop = nullptr, const std::string& proxyList = {});

}  // namespace commanded

// SendHttpGet: a one-shot HTTP GET on a new socket to the camera of a network configuration, for
// the commands the takers send beside their streams (a stop path, a picture-size query).
#pragma once

#include "KestraLib/NetworkConfig.h"

#include <string>

// "GET %s HTTP/1.1", Accept-Encoding, Connection, Accept, the Basic Authorization of user and
// password, "Host: %s" with the host, and the empty line.
std::string BuildHttpGet(const std::string& path, const std::string& host, const std::string& user,
                         const std::string& password);

struct CHttpGetAnswer {
  int errorType = 0;  // the socket's pair when the connection, the send or the answer failed
  int errorCode = 0;
  int status = 0;     // the answer's status; 0 when none was read
  std::string body;   // of a 200 answer: "content-length" bytes, else the bytes that came with the header
};

// Connects to the configuration's Server and Port (receive buffer of BufSize bytes when set) and
// sends the GET. With readAnswer it waits for the answer and reads a 200 answer's body; every wait
// ends at the socket time-out. Without it the connection closes once the request is sent.
CHttpGetAnswer SendHttpGet(const KestraLib::CNetworkConfig& network, const std::string& path, bool readAnswer);
// The same with the request text given.
CHttpGetAnswer SendHttpRequest(const KestraLib::CNetworkConfig& network, const std::string& request, bool readAnswer);

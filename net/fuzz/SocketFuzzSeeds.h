// Seeds of the socket layer's fuzz targets, written by their _seeds programs and replayed by
// the tests: camera answers as the readers meet them, well-formed and broken.
#pragma once

#include <string>
#include <vector>

namespace netfuzz {

inline std::vector<std::string> HttpHeaderSeeds() {
  return {
      "\x01HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nbody",
      "\x00HTTP/1.1 200 OK\nA: b\nContent-Length: 3\n\nxyz",
      std::string("\x00RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", 30),
      "\x01HTTP/1.1 200\r\nX: 1\r\nx: 2\r\n\r\n",
      "\x01HTTP/1.0 404 Not Found\nX:   y  \n\r\nab",
      "\x01HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc",
      "\x01HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
      "\x01HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n",
      "\x01HTTP/1.1 200 OK\r\nA: b\r\n" + std::string(600, 'h'),
      std::string("\x01HTTP/1.1 200 OK\r\nA\0: b\r\n\r\n", 28),
  };
}

inline std::vector<std::string> MultipartSeeds() {
  return {
      "ffmpeg\n--ffmpeg\r\nContent-type: image/jpeg\r\nContent-length: 4\r\n\r\n\xFF\xD8\xFF\xD9\r\n--ffmpeg\r\n"
      "Content-length: 2\r\n\r\nab\r\n",
      "--b\n--b\r\nContent-Type: image/jpeg\r\n\r\n\xFF\xD8xyz\xFF\xD9\r\n--b\r\n\r\nq\r\n--b",
      "\"q\"\n--\"q\"\nContent-Length: 3\n\nabc\n--\"q\"\ncontent-length:1\n\nz",
      "b\n--b\r\nContent-Length: -5\r\n\r\nabc",
      "b\n--b\r\nContent-Length: 2147483647\r\n\r\nabc",
      "--b\n--b\r\n\r\n--b\r\n\r\nx",
      "\n--\r\n\r\nabc",
      "b\njunk without a part start",
  };
}

}  // namespace netfuzz

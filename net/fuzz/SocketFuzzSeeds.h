// Seeds of the socket layer's fuzz targets, written by their _seeds programs and replayed by
// the tests: camera answers as the readers meet them, well-formed and broken.
#pragma once

#include <string>
#include <vector>

namespace netfuzz {

// The lowest bit of a seed's first byte switches the status-line check. 99999999999999999999 does
// not fit 64 bits, and the line of 600 h has no line end, so that header is still open when the
// peer stops sending.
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

// Everything before the first line feed becomes the boundary as it stands, so quotes and leading
// dashes belong to it, and an empty first line gives an empty boundary.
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

// In the first seed the 8 announced bytes are FF D8, ab, FF D9 and CR LF; the end-of-image cut
// keeps 6. The literal is split before "ab" because a and b would otherwise extend the hexadecimal
// escape.
inline std::vector<std::string> VariantPartSeeds() {
  return {
      "--b\n--b\r\nContent-Length: 8\r\n\r\n\xFF\xD8" "ab\xFF\xD9\r\n\r\n--b\r\nContent-Length: 2\r\n\r\nok",
      "--b\n--b\r\nContent-Type: image/jpeg\r\n\r\nnolength\r\n--b\r\nContent-Length: 3\r\n\r\nyes",
      "b\n--b\nContent-Length: 4\n\n\xFF\xD9\xFF\xD9\n--b\ncontent-length: 99999999999999\n\nx",
      "\n\r\n\r\n\xFF\xD9",
  };
}

// Teli units: "3297", the header length, the type, the payload length in bits 1 to 24 of the
// word at bytes 12 to 15, the payload.
inline std::string TeliSeedUnit(int type, const std::string& payload, int headerLength = 20, long declared = -1) {
  std::string header(20, '\0');
  header.replace(0, 4, "3297");
  // Only the announced length changes; the header built here stays 20 bytes, so 24 claims four
  // bytes that are not there.
  header[4] = static_cast<char>(headerLength);
  header[5] = static_cast<char>(type);
  // A negative value means the payload's real size; 4000 with "short" announces far more than
  // follows.
  const unsigned long length = static_cast<unsigned long>(declared < 0 ? long(payload.size()) : declared);
  const unsigned long word = (length & 0xFFFFFF) << 1;
  // Lowest byte first: 4000 becomes 8000 after the shift, 0x1F40, stored as 40 1F 00 00.
  for (int i = 0; i < 4; ++i) header[12 + i] = static_cast<char>((word >> (8 * i)) & 0xFF);
  return header + payload;
}

// The last seed announces the largest length the 24 bits hold, with no payload behind it.
inline std::vector<std::string> TeliUnitSeeds() {
  return {
      TeliSeedUnit(1, "status") + TeliSeedUnit(4, "\xFF\xD8picture\xFF\xD9"),
      TeliSeedUnit(4, "abc") + TeliSeedUnit(4, "defg") + TeliSeedUnit(2, ""),
      TeliSeedUnit(4, "x", 24),
      "junk" + TeliSeedUnit(4, "abc"),
      TeliSeedUnit(4, "short", 20, 4000),
      TeliSeedUnit(4, "", 20, 0xFFFFFF),
  };
}

}  // namespace netfuzz

// The fake camera of the network tests: testing/fakecamera/fakecamera.py on 127.0.0.1 with an
// ephemeral port, answering each connection by a script chosen by the request's path, and
// keeping every request byte for byte. The object starts the server, reads the port it prints
// and ends it when destroyed.
//
//   fakecamera::CFakeCamera camera({{"/video", {Send(header), Trickle(part), Close()}}});
//   socket.Connect("127.0.0.1", camera.Port());
#pragma once

#include "testprograms/PythonPeer.h"

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fakecamera {

struct CStep {
  std::string op;
  std::string bytes;
  int ms = 0;
  std::string path;
  std::vector<int> sizes;  // chunked: the chunk sizes in turn
  bool last = true;        // chunked: the last chunk and a trailer follow
};

CStep Send(const std::string& bytes);
// One byte per write, `ms` apart.
CStep Trickle(const std::string& bytes, int ms = 0);
CStep SendFile(const std::filesystem::path& path);
// One of the files per connection that reaches this step, each the next in turn (cycling).
CStep SendFiles(const std::vector<std::filesystem::path>& paths);
CStep Sleep(int ms);
CStep Close();
CStep Reset();  // SO_LINGER 0: the client sees a reset
CStep Hold();   // keep the connection until the client closes it
// Reads until `ms` pass without a byte: a Close() after it is a FIN, as no byte waits unread.
CStep Drain(int ms);
CStep NoRead(); // first step of the default script: accept and stay silent
CStep Loop(const std::string& bytes);  // the bytes again and again until the client closes
// The bytes in chunked transfer coding, the chunk sizes taken in turn (size lines in either case
// of hexadecimal, some with an extension), one write per chunk; with `last`, the last chunk and
// a trailer line follow.
CStep Chunked(const std::string& bytes, std::vector<int> sizes, bool last = true);
// Reads and stores the next request of the connection before the steps after it (a scripted
// RTSP exchange: Send(reply), ReadRequest(), Send(reply), ...); the script ends when none comes
// within `ms` (5 s when 0).
CStep ReadRequest(int ms = 0);

using CScript = std::vector<CStep>;

// What one connection received, byte for byte, with the reads as they arrived.
struct CConnectionLog {
  struct CRead {
    std::size_t offset;  // of the read's first byte in `bytes`
    double ms;           // arrival, milliseconds since the camera started
  };
  std::string bytes;
  std::vector<CRead> reads;
};

class CFakeCamera {
 public:
  // Routes by request path (exact, else without the query; an absolute http:// or rtsp:// URL by
  // its path); other paths get `fallback`.
  // With a certificate and its key (PEM files), the camera speaks HTTPS. Port 0 is an
  // ephemeral port; another (in a network namespace of the test's own) is taken as given.
  CFakeCamera(std::map<std::string, CScript> routes, CScript fallback = {},
              const std::filesystem::path& certificate = {}, const std::filesystem::path& key = {}, int port = 0);
  // Every connection gets this script.
  CFakeCamera(std::initializer_list<CStep> fallback) : CFakeCamera({}, CScript(fallback)) {}
  ~CFakeCamera();
  CFakeCamera(const CFakeCamera&) = delete;
  CFakeCamera& operator=(const CFakeCamera&) = delete;

  int Port() const { return m_peer->Port(); }
  // Every request so far, in arrival order.
  std::vector<std::string> Requests() const;
  // Waits until at least count requests arrived; false at the time-out.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Every byte each connection received so far, connections in accept order (one accepted a
  // moment ago may not be listed yet).
  std::vector<CConnectionLog> Connections() const;
  // Waits until connection number `connection` received at least count bytes.
  bool WaitForConnectionBytes(std::size_t connection, std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  std::filesystem::path m_folder;
  std::unique_ptr<testprograms::CPythonPeer> m_peer;
};

// "HTTP/1.1 200 OK" style header text: the status line and the lines, CR LF each, and the
// empty line.
std::string HttpHeader(const std::string& statusLine, const std::vector<std::string>& lines);

// A real multipart stream made at test time by ffmpeg's muxer (boundary "ffmpeg", a
// Content-length per part):
//   ffmpeg -f lavfi -i testsrc=size=320x240:rate=25 -frames:v N -c:v mjpeg -f mpjpeg stream.mjpeg
// and the pictures ffmpeg's own demuxer splits it into:
//   ffmpeg -f mpjpeg -i stream.mjpeg -c copy -f image2 f%03d.jpg
struct CMultipartStream {
  std::filesystem::path file;       // the stream
  std::vector<std::string> frames;  // the pictures, in order
};
// Empty frames when ffmpeg fails. The files stay in `folder`.
CMultipartStream MakeFfmpegMultipartStream(const std::filesystem::path& folder, int frames = 100);

// The answer header that serves such a stream.
inline const char kFfmpegStreamHeader[] =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n\r\n";

// One unit of a Teli camera stream: the marker "3297", the header length, the unit type, the
// payload length in bits 1 to 24 of the little-endian word at bytes 12 to 15, then the payload.
// payloadLength < 0: the payload's own length.
std::string TeliUnit(int type, const std::string& payload, int headerLength = 20, long payloadLength = -1);
// The same with the camera time of bytes 6 to 11: milliseconds (0 to 1023) in bits 1 to 10 and the
// seconds' high part in bits 15 to 30 of the little-endian word at byte 6, the low part at byte 10.
std::string TeliTimedUnit(int type, const std::string& payload, unsigned secondsHigh, unsigned secondsLow,
                          unsigned milliseconds);

// One part of the "--myboundary" multipart H.264 stream: the boundary line, the header lines
// given (each "Name: value"), an empty line and the body.
std::string MyBoundaryPart(const std::vector<std::string>& lines, const std::string& body);
// The header lines of such a part as the cameras send them: Content-Type, DataLen of the body,
// CamTim and TimStamp.
std::vector<std::string> MyBoundaryLines(const std::string& body, const std::string& camTim, unsigned long counter);
// The answer header that starts that stream.
inline const char kMyBoundaryHeader[] =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n";

// A frame of the bare H.264 stream with the time text, from an Annex-B access unit: its delimiter
// and SEI NAL units left out, and an SEI (NAL header 0x66) holding "timestamp = " and the 17
// digits of time17 after the PPS of a key frame, at the front of any other frame. Every NAL unit
// gets a 4-byte start code.
std::string TimedH264Frame(const std::string& accessUnit, const std::string& time17);

}  // namespace fakecamera

// Fuzz entries of the TOA readers of camera bytes, and their seeds.
//   FuzzToaPackets: the input is a sequence of datagrams, each a byte (bit 0: motion, else
//     audio), a 16-bit big-endian length and that many bytes (a length beyond the input takes
//     what is left); each goes through OnPacket, and the session's frames (with the media
//     header and its picture size) are taken after every datagram.
//   FuzzToaReply: the input is a start or stop command's reply, read as the stream reads it
//     (header, then the "content-length" body) over a loopback connection.
#pragma once

#include "KestraLib/MediaConfig.h"
#include "SocketFuzz.h"
#include "net/TeliJpegSocket.h"
#include "toa/RtspSession.h"

#include <arpa/inet.h>

#include <cstdint>
#include <string>
#include <vector>

namespace toafuzz {

inline void FuzzToaPackets(const std::uint8_t* data, std::size_t size) {
  toa::CRtspSession session;
  in_addr camera{};
  inet_pton(AF_INET, "127.0.0.1", &camera);
  session.SetCameraAddress(camera.s_addr);
  session.SetMotionConfig(KestraLib::CMotionConfig(L"Mpeg4", L"Rtp"));
  session.SetKeepBufferLimit(1 << 16);
  std::size_t at = 0;
  while (at < size) {
    const bool motion = (data[at] & 1) != 0;
    if (size - at < 3) break;
    std::size_t length = (static_cast<std::size_t>(data[at + 1]) << 8) | data[at + 2];
    at += 3;
    if (length > size - at) length = size - at;
    session.OnPacket(motion ? 1 : 2, static_cast<int>(length), data + at);
    at += length;
    while (session.GetFrame(toa::CRtspSession::kMotion)) {
    }
    while (session.GetFrame(toa::CRtspSession::kAudio)) {
    }
  }
}

inline void FuzzToaReply(const std::uint8_t* data, std::size_t size) {
  netfuzz::ReadAnswer<CTeliJpegSocket>(reinterpret_cast<const char*>(data), size, false);
}

// One datagram of the packet input.
inline std::string Datagram(bool motion, const std::string& bytes) {
  return std::string(1, motion ? '\x01' : '\x00') + static_cast<char>(bytes.size() >> 8) +
         static_cast<char>(bytes.size() & 0xFF) + bytes;
}

inline std::string Rtp(int payloadType, std::uint32_t timestamp, const std::string& payload, std::uint8_t first = 0x80) {
  std::string packet = {static_cast<char>(first), static_cast<char>(payloadType), 0, 1};
  for (int shift = 24; shift >= 0; shift -= 8) packet += static_cast<char>(timestamp >> shift);
  packet += std::string("\x12\x34\x56\x78", 4);
  return packet + payload;
}

// The camera's media header: address 127.0.0.1, the code.
inline std::string ToaHeader(int code) {
  std::string header(52, '\0');
  header[10] = 127;
  header[13] = 1;
  header[18] = 1;
  header[19] = static_cast<char>(code);
  return header;
}

// A golden stream: two motion frames (the first in two packets, with the header's size code),
// a packet with a CSRC and an extension, and two audio packets.
inline std::string GoldenPackets() {
  return Datagram(true, Rtp(96, 0, ToaHeader(4) + std::string("\x00\x00\x01\xb6\x10\x20", 6))) +
         Datagram(true, Rtp(96, 0, ToaHeader(4) + "\x30\x40")) +
         Datagram(true, Rtp(96, 3600, ToaHeader(8) + "\x50")) +
         Datagram(true, Rtp(96, 7200, std::string("\x00\x00\x00\x01\xBE\xDE\x00\x01\x01\x02\x03\x04\x60", 13), 0x91)) +
         Datagram(false, Rtp(97, 0, ToaHeader(0) + "\x12\x34\x56")) + Datagram(false, Rtp(97, 160, ToaHeader(0) + "\x78"));
}

inline std::string GoldenReply() { return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nOK\r\n"; }

inline std::vector<std::string> PacketSeeds() {
  return {GoldenPackets(), Datagram(true, "\x80\x60"), Datagram(true, Rtp(96, 1, "", 0x8F)) + Datagram(true, Rtp(96, 2, ""))};
}

inline std::vector<std::string> ReplySeeds() {
  return {GoldenReply(), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
          "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
          "HTTP/1.1 500 Error\r\nContent-Length: -5\r\n\r\nx"};
}

}  // namespace toafuzz

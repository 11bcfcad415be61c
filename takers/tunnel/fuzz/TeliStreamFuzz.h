// Fuzz entry of the Teli unit-stream reader of LiveRtspTunnelTeli2 (ReadUnit with the stored types
// 1, 2, 3 and 5): the input is the stream after the answer header, its last byte choosing the read
// chunking (the reads fill at most 20 + that many bytes) and, by its lowest bit, the audio
// connection. Units are read until none comes; a crash, an overread or a hang is a failure.
#pragma once

#include "SocketFuzz.h"
#include "tunnel/TeliUnitTaker.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>

inline void FuzzTeliStream(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::uint8_t last = data[size - 1];
  teli2::CRtpOverHttpThread::CRtpOverHttpSocket socket;
  const int peer = netfuzz::Feed(socket, reinterpret_cast<const char*>(data), size - 1);
  if (peer < 0) return;
  socket.SetResponseReady(1);
  socket.m_nBufferSize = 20 + last;  // the buffer holds 1 MB; the reads use this much of it
  for (int unit = 0; unit < 64; ++unit) {
    int length = 0;
    std::uint8_t header[20];
    if (!socket.ReadUnit(length, teli2::StoredUnitTypes(), (last & 1) != 0, header)) break;
  }
  socket.Close();
  ::close(peer);
}

// RTP datagram readers of the protocol core, shared by every session revision.
#pragma once

#include <cstdint>

// Where the payload of an RTP datagram starts (after the CSRC list and the extension), or -1
// when the datagram is shorter than 12 bytes, not version 2, or its header runs past its end.
int RtpPayloadStart(const std::uint8_t* data, int length);

// The signed distance from `from` to `to` taken the shorter way round the 32-bit circle.
double ShorterDistance(std::uint32_t from, std::uint32_t to);

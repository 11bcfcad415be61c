// Fuzz entries of the readers of H.264 over one HTTP GET: the input is the answer's body, its
// last byte choosing the read chunking (1 to 256 bytes). Every part is taken; a crash, an
// overread or a hang is a failure.
#pragma once

#include "tunnel/HttpH264Readers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace httph264fuzz {

inline void Feed(httph264::CPartReader& reader, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t chunk = static_cast<std::size_t>(data[size - 1]) + 1;
  --size;
  httph264::StreamPart part;
  for (std::size_t at = 0; at < size; at += chunk) {
    // Each chunk in a buffer of its own size, so that a read past it is caught.
    const std::vector<std::uint8_t> piece(data + at, data + std::min(size, at + chunk));
    reader.Append(piece.data(), piece.size());
    while (reader.Next(part)) {
    }
  }
}

}  // namespace httph264fuzz

inline void FuzzMultipartH264(const std::uint8_t* data, std::size_t size) {
  httph264::CMultipartH264Reader reader([] { return std::int64_t{1800000000}; });
  httph264fuzz::Feed(reader, data, size);
}

inline void FuzzH264Stream(const std::uint8_t* data, std::size_t size) {
  httph264::CH264StreamReader reader([] { return std::int64_t{1800000000}; });
  httph264fuzz::Feed(reader, data, size);
}

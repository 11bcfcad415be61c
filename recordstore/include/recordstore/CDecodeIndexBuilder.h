// The decode index map of a video decode: for every source frame i of stream 0, the frame of
// the decoded file that stands for it and the source frame that picture came from. A frame
// that appended a picture maps to that picture; one that appended none (no picture, not a
// key frame in key-frame sampling, or undecodable) maps to the last picture appended before
// it, and frames before the first picture map to the first one.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class CDecodeIndexBuilder {
 public:
  // source index -> (decoded frame index, source index of its picture)
  using Map = std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>;

  // Frame i (in ascending order) appended a picture or not.
  void Add(std::uint32_t i, bool appended);
  // Number of pictures appended so far.
  std::uint32_t Outputs() const { return m_outputs; }
  // The map; frames of a decode that appended nothing get no entry.
  Map Take();

 private:
  Map m_map;
  std::uint32_t m_outputs = 0;
  std::pair<std::uint32_t, std::uint32_t> m_last{0, 0};
  std::vector<std::uint32_t> m_beforeFirst;
};

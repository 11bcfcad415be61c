// Where a video decode may start afresh: the frames at which a new decoder, given the frames
// from there on, answers exactly what one decoder that saw every earlier frame answers. Such
// a frame begins a closed group: an H.264 IDR access unit, or an MPEG-4 intra VOP (of a
// closed GOV when the stream has bidirectional VOPs). The planner looks at every stored
// frame once, in order, and answers the groups' first frames.
//
// A start is refused whenever the decoder's state could differ there: H.264 with B slices
// (reordering delay) or with parameter sets that change; an H.264 IDR without its parameter
// sets once some frame carried them in band; MPEG-4 headers that change, or an intra VOP
// without headers once some frame carried them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CDecodeGroupPlanner {
 public:
  enum class Codec { kH264, kMpeg4 };

  struct Plan {
    // First frame of each group, ascending, starting with 0.
    std::vector<std::uint32_t> starts;
    // Frames of the next group that a group's decoder also decodes, and whose answers are
    // taken from it: 1 for MPEG-4 with bidirectional VOPs, so that the answers stay the
    // serial road's also from a visualizer that hands its pictures out one frame late (the
    // first frame of a group then shows the previous group's last reference picture).
    std::uint32_t overlap = 0;
  };

  explicit CDecodeGroupPlanner(Codec codec) : m_codec(codec) {}

  // The next stored frame; key: what the recording's visualizer says of it.
  void Add(const std::uint8_t* bytes, std::size_t size, bool key);
  // The groups, each at least minimum frames long (shorter ones join the group before).
  Plan Finish(std::uint32_t minimum) const;

 private:
  struct CCandidate {
    std::uint32_t frame;
    bool closed;  // MPEG-4: the VOP opens a closed GOV
  };

  void AddH264(const std::uint8_t* bytes, std::size_t size, bool key);
  void AddMpeg4(const std::uint8_t* bytes, std::size_t size, bool key);
  // Remembers a parameter set or header; false when it differs from the one kept before.
  static bool Same(std::vector<std::uint8_t>& kept, const std::uint8_t* bytes, std::size_t size);

  Codec m_codec;
  std::uint32_t m_frames = 0;
  std::vector<CCandidate> m_candidates;
  bool m_serialOnly = false;
  bool m_bidirectional = false;
  bool m_inBandSeen = false;
  std::vector<std::uint8_t> m_sps, m_pps, m_headers;
};

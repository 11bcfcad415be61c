// The parallel road of a video decode: the groups of a CDecodeGroupPlanner plan decoded on a
// pool of decoder sets, one thread each, every thread decoding whole groups with its own
// decoder (fresh at each group's first frame) and encoding each picture as JPEG the way the
// serial road does. The caller takes the answers frame by frame, in order, on its own thread
// (where the decoded file is written), so the result is the serial road's.
//
// Memory stays bounded: the decoders are as many as their pictures fit a fixed share of the
// bound, the finished JPEGs that wait for the caller take at most the rest (a decoder ahead
// of the caller waits), and groups are taken only a window ahead of the caller's. The
// destructor stops and joins every thread, whatever state the decode is in.
#pragma once

#include "recordstore/CDecodeGroupPlanner.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CJpegEncodePipeline;
class CRecordDecoderSet;

class CParallelFrameDecoder {
 public:
  // Reads the stored bytes of frame index into bytes (resized to fit); 0 or the store's code.
  // Called from the decoding threads at once: it must be safe for that.
  using FrameReader = std::function<std::uint32_t(std::uint32_t index, std::vector<std::uint8_t>& bytes)>;

  // What the serial road made of one frame.
  struct CAnswer {
    std::uint32_t code = 0;        // the frame could not be read: the decode ends with this code
    bool failed = false;           // its picture could not be converted or encoded
    bool picture = false;          // a picture came out: its JPEG follows
    std::vector<std::uint8_t> jpeg;
  };

  // The memory bound of a parallel decode's pictures and queued JPEGs.
  static constexpr std::uint64_t kMemoryBound = 512ull << 20;
  // The memory one decoder takes for pictures of width x height (0 x 0: 1080p): the 24-bit
  // picture it decodes into, the decoder's own 4:2:0 frames (references, the one decoding,
  // the one held for the colour conversion) and its JPEG buffer.
  static std::uint64_t DecoderBytes(std::uint32_t width, std::uint32_t height, std::uint32_t jpegBufferSize);
  // Decoders suited to this machine: one per processor, at most 16, fewer when their
  // pictures would take more than three quarters of the bound (at least one).
  static unsigned SuitedDecoders(std::uint32_t width, std::uint32_t height, std::uint32_t jpegBufferSize);
  // What is left for queued JPEGs beside decoders decoders: at least an eighth of the
  // bound, with an eighth kept free of both.
  static std::uint64_t QueueBytes(unsigned decoders, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t jpegBufferSize);

  // Starts one thread per decoder set (no more than there are groups). iFrame: key-frame
  // sampling, as the serial road passes it to the decoder set. queueBytes: the JPEGs that
  // may wait for the caller.
  CParallelFrameDecoder(std::vector<std::unique_ptr<CRecordDecoderSet>> decoders,
                        CDecodeGroupPlanner::Plan plan, std::uint32_t frames, bool iFrame,
                        std::uint32_t jpegBufferSize, std::uint64_t queueBytes, FrameReader reader);
  CParallelFrameDecoder(const CParallelFrameDecoder&) = delete;
  CParallelFrameDecoder& operator=(const CParallelFrameDecoder&) = delete;
  ~CParallelFrameDecoder();

  // The answer for frame index, waiting for it; indices are asked in ascending order, each
  // once.
  CAnswer Take(std::uint32_t index);
  // Stops the threads and joins them (also done by the destructor).
  void Stop();

  unsigned Threads() const { return unsigned(m_threads.size()); }

 private:
  struct CGroup {
    std::uint32_t decodeBegin = 0, decodeEnd = 0;  // frames its decoder decodes
    std::uint32_t answerBegin = 0, answerEnd = 0;  // frames whose answers it gives
    std::deque<CAnswer> answers;
  };

  void Work(CRecordDecoderSet& decoders);
  void DecodeGroup(CRecordDecoderSet& decoders, CJpegEncodePipeline& encoder, std::size_t group);
  // Queues an answer of the group; waits while the queued JPEGs fill their share and the
  // caller is not at this group. False when stopping.
  bool Give(std::size_t group, CAnswer answer);

  std::vector<std::unique_ptr<CRecordDecoderSet>> m_decoders;
  const bool m_iFrame;
  const std::uint32_t m_jpegBufferSize;
  const std::uint64_t m_queueBytes;
  FrameReader m_reader;
  std::vector<CGroup> m_groups;
  std::size_t m_window = 1;  // groups taken ahead of the caller's

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::size_t m_nextGroup = 0;     // the next group to take
  std::size_t m_callerGroup = 0;   // the group the caller takes from
  std::uint64_t m_queued = 0;      // bytes of the queued JPEGs
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

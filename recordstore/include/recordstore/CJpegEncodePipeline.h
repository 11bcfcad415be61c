// JPEG encoding of a decode's pictures on worker threads, while the caller's thread decodes
// the next frames. A picture may come with the colour conversion its decoder left
// (IPictureConversion), which the worker runs before encoding, so that the decoding thread
// only decodes. JPEGs are handed back on the caller's thread in the order the pictures were
// submitted. Each picture in flight has its own JPEG buffer of the decode's buffer size;
// pictures (with their conversions) come back to a free list, so a decoder that decodes into
// the caller's picture reuses them. With no workers every picture is encoded at once on the
// caller's thread.
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Decoder.h"
#include "recordstore/CKesJPEGEncoder.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CJpegEncodePipeline {
 public:
  // Takes each finished JPEG; false ends the decode.
  using Sink = std::function<bool(const std::uint8_t* jpeg, std::uint32_t size)>;

  // Workers suited to this machine: up to 3, leaving one processor to the decoding.
  static unsigned DefaultWorkers();

  CJpegEncodePipeline(unsigned workers, std::uint32_t bufferSize);
  CJpegEncodePipeline(const CJpegEncodePipeline&) = delete;
  CJpegEncodePipeline& operator=(const CJpegEncodePipeline&) = delete;
  // Stops the workers (pictures still queued are dropped) and joins them.
  ~CJpegEncodePipeline();

  // A picture to decode into: one whose JPEG is done, or null.
  std::unique_ptr<KestraLib::CPicture> TakeFreePicture();
  // The same with the conversion that came back with it (or null).
  std::unique_ptr<KestraLib::CPicture> TakeFreePicture(KestraLib::PictureConversionPtr& conversion);
  // Queues the picture and hands every JPEG that is ready, in order, to sink; waits while
  // the pipeline is full. False when a picture could not be converted or encoded into its
  // buffer, or the sink refused a JPEG.
  bool Submit(std::unique_ptr<KestraLib::CPicture> picture, const Sink& sink);
  // With conversion (when not null) run into the picture's image before it is encoded.
  bool Submit(std::unique_ptr<KestraLib::CPicture> picture, KestraLib::PictureConversionPtr conversion,
              const Sink& sink);
  // Waits for every queued picture and hands the remaining JPEGs to sink.
  bool Finish(const Sink& sink);

 private:
  struct CJob {
    std::uint64_t sequence = 0;
    std::unique_ptr<KestraLib::CPicture> picture;
    KestraLib::PictureConversionPtr conversion;
    std::vector<std::uint8_t> buffer;
    std::uint32_t size = 0;
    bool encoded = false;
  };

  void Work();
  // Converts (when the job has a conversion) and encodes the job's picture.
  void Encode(CJob& job) const;
  void Stop();
  // Hands finished JPEGs in order to sink; with wait, until nothing is in flight. Called
  // with the lock held; the sink runs without it.
  bool Drain(std::unique_lock<std::mutex>& lock, const Sink& sink, bool wait);
  std::vector<std::uint8_t> TakeBuffer();

  const CKesJPEGEncoder m_encoder{};
  const std::uint32_t m_bufferSize;
  const std::size_t m_limit;
  std::mutex m_mutex;
  std::condition_variable m_queued;  // workers wait for jobs
  std::condition_variable m_done;    // the caller waits for finished jobs
  std::deque<CJob> m_queue;
  std::map<std::uint64_t, CJob> m_finished;
  std::vector<std::pair<std::unique_ptr<KestraLib::CPicture>, KestraLib::PictureConversionPtr>> m_freePictures;
  std::vector<std::vector<std::uint8_t>> m_freeBuffers;
  std::uint64_t m_nextSequence = 0;
  std::uint64_t m_nextToHand = 0;
  bool m_failed = false;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

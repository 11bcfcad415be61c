/*
 * Decodes a recording on several threads and returns the results in frame order. The constructor
 * cuts the frames into overlapping groups; each thread takes the next group, decodes it with its
 * own decoder set, encodes the pictures as JPEG and queues one answer per frame. The caller
 * fetches them with Take, asking for every frame once and in ascending order. One mutex and one
 * condition variable guard the queues, the group counters and the stop flag. The window of groups
 * and the byte bound keep threads from running far ahead of the caller.
 */
#include "recordstore/CParallelFrameDecoder.h"

#include "imaging/BgrConverter.h"
#include "recordstore/CJpegEncodePipeline.h"
#include "recordstore/CRecordDecoderSet.h"

#include <algorithm>

std::uint64_t CParallelFrameDecoder::DecoderBytes(std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t jpegBufferSize) {
  // An unknown size is reckoned as 1080p. There the seven 4:2:0 frames, at 1.5 bytes a pixel, come
  // to 21,772,800 bytes.
  if (width == 0 || height == 0) {
    width = 1920;
    height = 1080;
  }
  const std::uint64_t pixels = std::uint64_t(width) * height;
  const std::uint64_t picture = std::uint64_t(imaging::BgrStride(int(width))) * height;
  // A 1080p H.264 stream of level 4 keeps four reference frames; with the one decoding, the
  // one held for the conversion and the decoder's pool, seven (measured: about 29 MB a
  // decoder at 1080p).
  return picture + 7 * (pixels * 3 / 2) + jpegBufferSize;
}

unsigned CParallelFrameDecoder::SuitedDecoders(std::uint32_t width, std::uint32_t height,
                                               std::uint32_t jpegBufferSize) {
  // hardware_concurrency may return 0 when the count is unknown. The decoders may fill three
  // quarters of the bound, yet one is always allowed, however large its pictures.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t fitting = std::max<std::uint64_t>(1, kMemoryBound / 4 * 3 / DecoderBytes(width, height, jpegBufferSize));
  return unsigned(std::min<std::uint64_t>({processors, 16, fitting}));
}

std::uint64_t CParallelFrameDecoder::QueueBytes(unsigned decoders, std::uint32_t width, std::uint32_t height,
                                                std::uint32_t jpegBufferSize) {
  const std::uint64_t taken = std::uint64_t(decoders) * DecoderBytes(width, height, jpegBufferSize);
  // An eighth of the bound is left to what the estimate does not count (the decoders' own
  // tables, the writer, the reader's views); at least an eighth goes to the queue, so that
  // a decoder ahead holds some pictures.
  const std::uint64_t share = kMemoryBound / 8 * 7;
  // Comparing sums avoids an unsigned wrap when the decoders take more than the share. Decoders
  // taking half the bound leave three eighths for the queue; those taking three quarters leave one
  // eighth.
  return taken + kMemoryBound / 8 < share ? share - taken : kMemoryBound / 8;
}

CParallelFrameDecoder::CParallelFrameDecoder(std::vector<std::unique_ptr<CRecordDecoderSet>> decoders,
                                             CDecodeGroupPlanner::Plan plan, std::uint32_t frames,
                                             bool iFrame, std::uint32_t jpegBufferSize, std::uint64_t queueBytes,
                                             FrameReader reader)
    : m_decoders(std::move(decoders)),
      m_iFrame(iFrame),
      m_jpegBufferSize(jpegBufferSize),
      m_queueBytes(queueBytes),
      m_reader(std::move(reader)) {
  const std::vector<std::uint32_t>& starts = plan.starts;
  // Each group decodes past the next one's start by the overlap, and the next answers only from
  // there. Starts 0, 100, 200 with overlap 10 and 250 frames give answers 0 to 109, 110 to 209 and
  // 210 to 249, while decoding begins at 0, 100 and 200.
  for (std::size_t k = 0; k < starts.size() && starts[k] < frames; ++k) {
    const bool last = k + 1 == starts.size() || starts[k + 1] >= frames;
    CGroup group;
    group.decodeBegin = starts[k];
    group.decodeEnd = last ? frames : std::min(frames, starts[k + 1] + plan.overlap);
    group.answerBegin = k == 0 ? 0 : std::min(frames, starts[k] + plan.overlap);
    group.answerEnd = group.decodeEnd;
    m_groups.push_back(std::move(group));
    if (last) break;
  }
  const std::size_t threads = std::min(m_decoders.size(), m_groups.size());
  m_window = 2 * std::max<std::size_t>(threads, 1);
  m_threads.reserve(threads);
  try {
    for (std::size_t k = 0; k < threads; ++k)
      m_threads.emplace_back([this, set = m_decoders[k].get()] { Work(*set); });
  } catch (...) {
    // The destructor does not run for a constructor that throws, and destroying a joinable thread
    // would end the process, so those already started are joined here.
    Stop();
    throw;
  }
}

CParallelFrameDecoder::~CParallelFrameDecoder() { Stop(); }

void CParallelFrameDecoder::Stop() {
  {
    // Set under the mutex, so a thread between its check and its wait cannot miss the wake-up.
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  for (std::thread& thread : m_threads)
    if (thread.joinable()) thread.join();
  m_threads.clear();
}

void CParallelFrameDecoder::Work(CRecordDecoderSet& decoders) {
  // Encoded on this thread, with the serial road's encoder and buffer size.
  CJpegEncodePipeline encoder(0, m_jpegBufferSize);
  bool fresh = true;
  for (;;) {
    std::size_t group;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // Groups are handed out in order, and only those less than m_window ahead of the caller's.
      m_changed.wait(lock, [&] {
        return m_stopping || m_nextGroup >= m_groups.size() || m_nextGroup < m_callerGroup + m_window;
      });
      if (m_stopping || m_nextGroup >= m_groups.size()) return;
      group = m_nextGroup++;
    }
    // Each group's decoder starts afresh, as the serial road's did at the recording's start.
    if (!fresh && !decoders.Reset()) {
      CAnswer answer;
      answer.failed = true;
      Give(group, std::move(answer));
      return;
    }
    fresh = false;
    DecodeGroup(decoders, encoder, group);
  }
}

void CParallelFrameDecoder::DecodeGroup(CRecordDecoderSet& decoders, CJpegEncodePipeline& encoder,
                                        std::size_t index) {
  const CGroup& group = m_groups[index];
  std::unique_ptr<KestraLib::CPicture> picture;
  KestraLib::PictureConversionPtr conversion;
  std::vector<std::uint8_t> frame;
  for (std::uint32_t i = group.decodeBegin; i < group.decodeEnd; ++i) {
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      // Checked for every frame, so Stop need not wait for a whole group.
      if (m_stopping) return;
    }
    CAnswer answer;
    // A read error ends the group and is queued even before answerBegin, so the caller meets it at
    // the group's first answer.
    if (const std::uint32_t code = m_reader(i, frame)) {
      answer.code = code;
      Give(index, std::move(answer));
      return;
    }
    // A picture is taken only at the start or after Submit has moved the last one away; otherwise
    // the decoder reuses it.
    if (!picture) picture = encoder.TakeFreePicture(conversion);
    bool produced = false, key = false;
    const auto size = std::uint32_t(frame.size());
    const bool decoded =
        decoders.IsEx() ? decoders.DecodeFrameEx(picture, produced, key, frame.data(), size, m_iFrame, &conversion)
                        : decoders.DecodeFrame(picture, produced, key, frame.data(), size, m_iFrame);
    // Frames before the group's answers only bring its decoder to where the serial one was.
    if (i < group.answerBegin) continue;
    if (decoded && produced && picture) {
      bool encoded = false;
      const auto sink = [&](const std::uint8_t* jpeg, std::uint32_t length) {
        answer.jpeg.assign(jpeg, jpeg + length);
        encoded = true;
        return true;
      };
      if (!encoder.Submit(std::move(picture), std::move(conversion), sink) || !encoded) {
        answer.failed = true;
        Give(index, std::move(answer));
        return;
      }
      answer.picture = true;
    }
    // A frame without a picture is answered too, because Take matches answers to frames by their
    // order alone.
    if (!Give(index, std::move(answer))) return;
  }
}

// The caller's group may exceed the byte bound. Otherwise later groups could fill the queue while
// the caller waits for this one, and neither would move.
bool CParallelFrameDecoder::Give(std::size_t index, CAnswer answer) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_stopping || index <= m_callerGroup || m_queued < m_queueBytes; });
  if (m_stopping) return false;
  m_queued += answer.jpeg.size();
  m_groups[index].answers.push_back(std::move(answer));
  lock.unlock();
  m_changed.notify_all();
  return true;
}

// After an answer with a code or a failure its group gets no more, so the caller must stop there:
// another Take in that group would wait until the decoder stops.
CParallelFrameDecoder::CAnswer CParallelFrameDecoder::Take(std::uint32_t index) {
  std::unique_lock<std::mutex> lock(m_mutex);
  bool moved = false;
  // Moving to a later group widens the window and lifts the byte bound for that group, so waiting
  // threads are woken.
  while (m_callerGroup < m_groups.size() && index >= m_groups[m_callerGroup].answerEnd) {
    ++m_callerGroup;
    moved = true;
  }
  if (moved) m_changed.notify_all();
  CAnswer answer;
  if (m_callerGroup >= m_groups.size()) {
    answer.failed = true;
    return answer;
  }
  CGroup& group = m_groups[m_callerGroup];
  m_changed.wait(lock, [&] { return m_stopping || !group.answers.empty(); });
  // The wait ends with an empty queue only when stopping.
  if (group.answers.empty()) {
    answer.failed = true;
    return answer;
  }
  answer = std::move(group.answers.front());
  group.answers.pop_front();
  m_queued -= answer.jpeg.size();
  lock.unlock();
  m_changed.notify_all();
  return answer;
}

/*
 * Encodes pictures to JPEG on worker threads and passes the results to a sink in the order of
 * submission. Submit numbers a job and queues it, Work encodes it into m_finished, and Drain hands
 * over the next number due, on the thread that called Submit or Finish. m_mutex guards the queues,
 * counters and free lists. Finish must run before destruction, because Stop abandons jobs still
 * queued.
 */
#include "recordstore/CJpegEncodePipeline.h"

#include <algorithm>

unsigned CJpegEncodePipeline::DefaultWorkers() {
  const unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when unknown. Results: 0 or 1 processors give 0 workers, 2
  // give 1, 8 give 3.
  return processors <= 1 ? 0 : std::min(3u, processors - 1);
}

CJpegEncodePipeline::CJpegEncodePipeline(unsigned workers, std::uint32_t bufferSize)
    : m_bufferSize(bufferSize), m_limit(workers + 1) {
  m_workers.reserve(workers);
  // If a thread fails to start, the destructor will not run, and destroying a joinable std::thread
  // would terminate the program; the ones already started are joined here.
  try {
    for (unsigned k = 0; k < workers; ++k) m_workers.emplace_back([this] { Work(); });
  } catch (...) {
    Stop();
    throw;
  }
}

CJpegEncodePipeline::~CJpegEncodePipeline() { Stop(); }

void CJpegEncodePipeline::Stop() {
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_stopping = true;
  }
  m_queued.notify_all();
  for (std::thread& worker : m_workers)
    if (worker.joinable()) worker.join();
  m_workers.clear();
}

std::unique_ptr<KestraLib::CPicture> CJpegEncodePipeline::TakeFreePicture() {
  KestraLib::PictureConversionPtr conversion;
  return TakeFreePicture(conversion);
}

// Returns the picture with the conversion it was last submitted with, or null, leaving conversion
// untouched, when none is free.
std::unique_ptr<KestraLib::CPicture> CJpegEncodePipeline::TakeFreePicture(KestraLib::PictureConversionPtr& conversion) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  if (m_freePictures.empty()) return nullptr;
  auto free = std::move(m_freePictures.back());
  m_freePictures.pop_back();
  conversion = std::move(free.second);
  return std::move(free.first);
}

// Workers call this without the lock, so it may touch only its own job and members that do not
// change.
void CJpegEncodePipeline::Encode(CJob& job) const {
  job.size = m_bufferSize;
  job.encoded = job.picture && (!job.conversion || job.conversion->ConvertInto(job.picture->GetImage())) &&
                m_encoder.Encode(job.buffer.data(), job.size, job.picture->GetImage());
}

// The caller must hold m_mutex.
std::vector<std::uint8_t> CJpegEncodePipeline::TakeBuffer() {
  if (m_freeBuffers.empty()) return std::vector<std::uint8_t>(m_bufferSize);
  auto buffer = std::move(m_freeBuffers.back());
  m_freeBuffers.pop_back();
  return buffer;
}

bool CJpegEncodePipeline::Submit(std::unique_ptr<KestraLib::CPicture> picture, const Sink& sink) {
  return Submit(std::move(picture), nullptr, sink);
}

bool CJpegEncodePipeline::Submit(std::unique_ptr<KestraLib::CPicture> picture,
                                 KestraLib::PictureConversionPtr conversion, const Sink& sink) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_failed) return false;
  CJob job;
  job.sequence = m_nextSequence++;
  job.picture = std::move(picture);
  job.conversion = std::move(conversion);
  job.buffer = TakeBuffer();
  if (m_workers.empty()) {
    Encode(job);
    m_finished.emplace(job.sequence, std::move(job));
  } else {
    m_queue.push_back(std::move(job));
    m_queued.notify_one();
  }
  // Hand over what is ready; wait while the pipeline is full.
  if (!Drain(lock, sink, false)) return false;
  // With 3 workers m_limit is 4, so Submit returns with at most 3 jobs not yet handed over.
  while (m_nextSequence - m_nextToHand >= m_limit) {
    m_done.wait(lock, [&] { return m_finished.count(m_nextToHand) != 0; });
    if (!Drain(lock, sink, false)) return false;
  }
  return true;
}

bool CJpegEncodePipeline::Finish(const Sink& sink) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return Drain(lock, sink, true);
}

bool CJpegEncodePipeline::Drain(std::unique_lock<std::mutex>& lock, const Sink& sink, bool wait) {
  for (;;) {
    if (m_failed) return false;
    if (m_nextToHand == m_nextSequence) return true;
    auto it = m_finished.find(m_nextToHand);
    if (it == m_finished.end()) {
      if (!wait) return true;
      // Waits for this very number, as later jobs that finish earlier cannot be handed over yet.
      m_done.wait(lock, [&] { return m_finished.count(m_nextToHand) != 0; });
      continue;
    }
    CJob job = std::move(it->second);
    m_finished.erase(it);
    ++m_nextToHand;
    if (!job.encoded) {
      // A failure is permanent: every later Submit or Finish returns false.
      m_failed = true;
      return false;
    }
    // The sink runs unlocked so that workers can go on taking and finishing jobs.
    lock.unlock();
    const bool taken = sink(job.buffer.data(), job.size);
    lock.lock();
    m_freeBuffers.push_back(std::move(job.buffer));
    if (job.picture) m_freePictures.emplace_back(std::move(job.picture), std::move(job.conversion));
    if (!taken) {
      m_failed = true;
      return false;
    }
  }
}

void CJpegEncodePipeline::Work() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_queued.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
    if (m_stopping) return;
    CJob job = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    Encode(job);
    lock.lock();
    m_finished.emplace(job.sequence, std::move(job));
    m_done.notify_all();
  }
}

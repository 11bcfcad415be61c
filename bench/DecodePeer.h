// The peer of record-decode-h264, in process: our decode's work done straight with the
// libraries, with our thread counts. libavcodec decodes each access unit on one thread
// (low delay), libswscale converts it to BGR on the same thread, and libjpeg-turbo
// (tjCompress2, 4:4:4 at quality 90, as the decode writes its JPEGs) encodes on three worker
// threads. The JPEGs are kept in order.
#pragma once

#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

// Runs a bounded producer-consumer pipeline: the calling thread decodes and converts one unit at a
// time, Push queues the picture as a job, and the workers in Encode compress it. Queue and flags
// are shared under m_mutex; m_ready wakes workers, m_room wakes the producer. Each job carries its
// unit's index, so workers may finish in any order and still fill the right slot. Run builds a
// fresh object per call because m_done and m_failed are never reset.
class CDecodePeer {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Decodes and encodes every access unit; false on any failure. jpegs[k] is unit k's JPEG.
  static bool Run(const std::vector<Bytes>& units, std::vector<Bytes>& jpegs, unsigned workers = 3) {
    CDecodePeer peer;
    // Sized before any worker starts: workers then write distinct elements without a lock, which
    // holds only while the outer vector is not resized.
    jpegs.assign(units.size(), {});
    return peer.Decode(units, jpegs, workers);
  }

 private:
  struct CJob {
    std::size_t index;
    Bytes bgr;
    int width, height;
  };

  bool Decode(const std::vector<Bytes>& units, std::vector<Bytes>& jpegs, unsigned workers) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = context && packet && frame;
    if (ok) {
      context->thread_count = 1;
      context->flags |= AV_CODEC_FLAG_LOW_DELAY;
      ok = avcodec_open2(context, codec, nullptr) == 0;
    }
    std::vector<std::thread> threads;
    for (unsigned w = 0; ok && w < workers; ++w) threads.emplace_back([&] { Encode(jpegs); });
    SwsContext* scaler = nullptr;
    Bytes padded;
    for (std::size_t k = 0; ok && k < units.size(); ++k) {
      padded.assign(units[k].begin(), units[k].end());
      // libavcodec may read past the end of the data, so zeroed padding follows it; packet->size
      // leaves the padding out.
      padded.resize(units[k].size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      packet->data = padded.data();
      packet->size = int(units[k].size());
      // Each packet must yield its frame at once; a decoder asking for more input counts as
      // failure, which keeps k equal to the picture's index.
      ok = avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0;
      if (!ok) break;
      scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                    frame->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
      // Rows are rounded up to 4 bytes: width 1918 gives 5754, padded to 5756. Encode must compute
      // the same pitch.
      const int pitch = (frame->width * 3 + 3) & ~3;
      CJob job{k, Bytes(std::size_t(pitch) * frame->height + 64), frame->width, frame->height};
      std::uint8_t* destination[4] = {job.bgr.data(), nullptr, nullptr, nullptr};
      const int strides[4] = {pitch, 0, 0, 0};
      ok = scaler && sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, destination, strides) ==
                         frame->height;
      if (ok) Push(std::move(job));
    }
    {
      // Set under the mutex so that a worker between testing its condition and sleeping cannot
      // miss the wake-up.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_ready.notify_all();
    // Joined on failure too, since the workers use this object and jpegs; afterwards m_failed can
    // be read without the lock.
    for (std::thread& thread : threads) thread.join();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return ok && !m_failed;
  }

  void Push(CJob job) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Blocks the decoder while six jobs wait, which bounds the memory held in pictures.
    m_room.wait(lock, [&] { return m_queue.size() < 6; });
    m_queue.push_back(std::move(job));
    m_ready.notify_one();
  }

  void Encode(std::vector<Bytes>& jpegs) {
    tjhandle handle = tjInitCompress();
    for (;;) {
      CJob job;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_queue.empty() || m_done; });
        // Empty here implies m_done, so jobs still queued at the end are encoded first.
        if (m_queue.empty()) break;
        job = std::move(m_queue.front());
        m_queue.pop_front();
        m_room.notify_one();
      }
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      const int pitch = (job.width * 3 + 3) & ~3;
      if (!handle || tjCompress2(handle, job.bgr.data(), job.width, pitch, job.height, TJPF_BGR, &jpeg, &size,
                                 TJSAMP_444, 90, 0) != 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The worker carries on after a failure, so the queue keeps draining and Push is not left
        // waiting.
        m_failed = true;
      } else {
        jpegs[job.index].assign(jpeg, jpeg + size);
      }
      tjFree(jpeg);
    }
    if (handle) tjDestroy(handle);
  }

  std::mutex m_mutex;
  std::condition_variable m_ready, m_room;
  std::deque<CJob> m_queue;
  bool m_done = false;
  bool m_failed = false;
};

}  // namespace bench

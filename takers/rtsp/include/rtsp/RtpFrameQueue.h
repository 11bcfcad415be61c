// The queue of received RTP datagrams that the sessions group into frames: a frame is the run of
// packets with one timestamp, payload type and tag, complete once a packet of the next frame is
// queued. Every session keeps its own queue under its own locks and takes frames through
// TakeCompleteFrame.
#pragma once

#include "rtsp/RtpPacket.h"
#include "rtsp/RtspSession.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <type_traits>

namespace rtpframe {

inline std::uint32_t Timestamp(const CRtspData& p) {
  const std::uint8_t* b = p.m_pData.get() + 4;
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}
inline int PayloadType(const CRtspData& p) { return p.m_pData[1] & 0x7F; }
inline bool SameFrame(const CRtspData& a, const CRtspData& b) {
  return a.m_nTag == b.m_nTag && Timestamp(a) == Timestamp(b) && PayloadType(a) == PayloadType(b);
}

using Queue = std::deque<std::unique_ptr<CRtspData>>;

// The counts and the timestamp base that go with a queue (the caller's locks guard them).
struct QueueState {
  std::int64_t& queuedBytes;
  int& queuedGroups;
  bool& timestampBaseSet;
  std::uint32_t& timestampBase;
};

// The oldest complete frame, taken out of the queue, or null. A frame without payload bytes is
// dropped with its packets, so that it cannot block the queue. onPayload(payload, size) sees
// each packet's payload in order, before the packet leaves the queue; when it answers true the
// frame ends after that packet and the frame's later packets stay queued for the next call.
// *baseSet (when given) tells whether this call set the timestamp base.
template <class OnPayload>
std::unique_ptr<RtpFrame> TakeCompleteFrame(Queue& queue, QueueState state, OnPayload&& onPayload,
                                            bool* baseSet = nullptr) {
  if (baseSet) *baseSet = false;
  for (;;) {
    if (queue.empty()) return nullptr;
    const CRtspData& head = *queue.front();
    std::size_t count = 0;
    std::int64_t total = 0;
    while (count < queue.size() && SameFrame(head, *queue[count])) {
      const CRtspData& p = *queue[count];
      total += p.m_nLength - RtpPayloadStart(p.m_pData.get(), p.m_nLength);
      ++count;
    }
    if (count == queue.size()) return nullptr;  // complete only once the next frame began
    const auto removeHead = [&] {
      state.queuedBytes -= queue.front()->m_nLength;
      queue.pop_front();
    };
    if (total <= 0) {
      for (std::size_t i = 0; i < count; ++i) removeHead();
      --state.queuedGroups;
      continue;
    }
    const std::uint32_t timestamp = Timestamp(head);
    if (!state.timestampBaseSet) {
      state.timestampBaseSet = true;
      state.timestampBase = timestamp;
      if (baseSet) *baseSet = true;
    }
    auto frame = std::make_unique<RtpFrame>();
    frame->rtpTime = timestamp - state.timestampBase;
    frame->wallTime = head.m_dTime;
    frame->payloadType = PayloadType(head);
    frame->tag = head.m_nTag;
    frame->data.reserve(static_cast<std::size_t>(total));
    std::size_t taken = 0;
    while (taken < count) {
      const CRtspData& p = *queue.front();
      const int start = RtpPayloadStart(p.m_pData.get(), p.m_nLength);
      const std::uint8_t* payload = p.m_pData.get() + start;
      const int size = p.m_nLength - start;
      frame->data.insert(frame->data.end(), payload, payload + size);
      bool stop = false;
      if constexpr (std::is_same_v<decltype(onPayload(payload, size)), bool>) stop = onPayload(payload, size);
      else onPayload(payload, size);
      removeHead();
      ++taken;
      if (stop) break;
    }
    if (taken == count) --state.queuedGroups;
    return frame;
  }
}

}  // namespace rtpframe

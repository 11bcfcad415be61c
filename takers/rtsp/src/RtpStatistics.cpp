/*
 * Keeps the reception figures of one RTP stream and writes them into an RTCP report block, along
 * the lines of RFC 3550. UpdateSequence and UpdateJitter gather the figures from packets;
 * FillReportBlock reads them and also closes the current interval, so it is to be called once for
 * each report.
 */
#include "rtsp/RtpStatistics.h"

#include <algorithm>
#include <cstdlib>

namespace {
void PutBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
}  // namespace

void CRtpReceiverStatistics::UpdateSequence(std::uint16_t sequence) {
  constexpr std::uint16_t kMaxDropout = 3000, kMaxMisorder = 100;
  const auto start = [&] {
    m_bBaseSet = true;
    m_nBaseSeq = sequence;
    m_nMaxSeq = sequence;
    // No 16-bit sequence number can equal this value, so no restart is pending.
    m_nBadSeq = 0x10001;
    m_nCycles = 0;
    m_nReceived = 0;
    m_nExpectedPrior = 0;
    m_nReceivedPrior = 0;
  };
  if (!m_bBaseSet) {
    start();
  } else {
    const std::uint16_t delta = static_cast<std::uint16_t>(sequence - m_nMaxSeq);
    if (delta < kMaxDropout) {
      // A forward step to a smaller number is a wrap: from 65535 to 2 delta is 3, and the highest
      // extended number becomes 65538.
      if (sequence < m_nMaxSeq) m_nCycles += 0x10000;
      m_nMaxSeq = sequence;
    } else if (delta <= 0x10000 - kMaxMisorder) {
      // A big jump: the sender restarted when the next packet follows on.
      if (sequence == m_nBadSeq) {
        start();
      } else {
        m_nBadSeq = (sequence + 1u) & 0xFFFFu;
        return;
      }
    }
  }
  // Duplicates and packets up to 99 behind get here too, so the received count can exceed the
  // expected one.
  ++m_nReceived;
}

void CRtpReceiverStatistics::UpdateJitter(std::uint32_t arrival, std::uint32_t timestamp) {
  const std::int32_t transit = static_cast<std::int32_t>(arrival - timestamp);
  if (!m_bTransitSet) {
    m_bTransitSet = true;
    m_nTransit = transit;
  }
  const std::int64_t d = std::llabs(static_cast<std::int64_t>(transit) - m_nTransit);
  m_nTransit = transit;
  // The stored value is 16 times the jitter, which avoids fractions: from 0, a change of 160
  // stores 160 and is reported as 10.
  m_nJitter = static_cast<std::uint32_t>(m_nJitter + static_cast<std::uint32_t>(d) - ((m_nJitter + 8) >> 4));
}

// Bytes 0 to 3 of the block are not written here.
void CRtpReceiverStatistics::FillReportBlock(std::array<std::uint8_t, 24>& block, bool haveSenderReport,
                                             std::uint32_t ntpSeconds, std::uint32_t ntpFraction, double delay) {
  const std::uint32_t highest = m_nCycles + m_nMaxSeq;
  const std::int64_t expected = m_bBaseSet ? static_cast<std::int64_t>(highest) - m_nBaseSeq + 1 : 0;
  std::int64_t expectedInterval = expected - m_nExpectedPrior;
  const std::int64_t receivedInterval = static_cast<std::int64_t>(m_nReceived) - m_nReceivedPrior;
  const std::int64_t lostInterval = expectedInterval - receivedInterval;
  m_nExpectedPrior = static_cast<std::uint32_t>(expected);
  m_nReceivedPrior = m_nReceived;
  if (expectedInterval < 0) expectedInterval = 0;
  // Loss in units of 1/256: 10 expected and 8 received give 2 * 256 / 10 = 51. The cap of 255
  // keeps a total loss within eight bits.
  const std::uint32_t fraction =
      expectedInterval > 0 && lostInterval > 0
          ? static_cast<std::uint32_t>(std::min<std::int64_t>(lostInterval * 256 / expectedInterval, 255))
          : 0;
  const std::uint32_t cumulative = static_cast<std::uint32_t>(expected - m_nReceived) & 0xFFFFFFu;
  PutBe32(block.data() + 4, (fraction << 24) | cumulative);
  PutBe32(block.data() + 8, highest);
  PutBe32(block.data() + 12, m_nJitter >> 4);
  std::uint32_t lsr = 0, dlsr = 0;
  if (haveSenderReport) {
    lsr = (ntpSeconds << 16) | (ntpFraction >> 16);
    const double units = delay * 65535.0;
    dlsr = units > 0 ? static_cast<std::uint32_t>(std::min(units, 4294967295.0)) : 0;
  }
  PutBe32(block.data() + 16, lsr);
  PutBe32(block.data() + 20, dlsr);
}

// Receiver statistics of one RTP source (RFC 3550 appendix A.1 and A.8): extended sequence
// numbers with the restart rule, the interarrival jitter, and the 24-byte reception report
// block built from them.
#pragma once

#include <array>
#include <cstdint>

class CRtpReceiverStatistics {
 public:
  CRtpReceiverStatistics() = default;

  void Reset() { *this = CRtpReceiverStatistics(); }
  // Counts one packet's sequence number (a packet far out of order is not counted).
  void UpdateSequence(std::uint16_t sequence);
  // The packet's arrival in clock-rate units and its RTP timestamp.
  void UpdateJitter(std::uint32_t arrival, std::uint32_t timestamp);

  // Writes bytes 4..23 of the block (fraction lost and the 24-bit cumulative number lost, the
  // extended highest sequence number, jitter / 16, LSR, DLSR) in network order; the source
  // SSRC (bytes 0..3) is the caller's. `delay` is the seconds since the last sender report.
  void FillReportBlock(std::array<std::uint8_t, 24>& block, bool haveSenderReport, std::uint32_t ntpSeconds,
                       std::uint32_t ntpFraction, double delay);

  std::uint32_t Received() const { return m_nReceived; }
  std::uint32_t Highest() const { return m_nCycles + m_nMaxSeq; }

 private:
  bool m_bBaseSet = false;
  std::uint16_t m_nMaxSeq = 0;
  std::uint32_t m_nCycles = 0, m_nBaseSeq = 0, m_nBadSeq = 0x10001;
  std::uint32_t m_nReceived = 0, m_nExpectedPrior = 0, m_nReceivedPrior = 0;
  std::uint32_t m_nJitter = 0;
  bool m_bTransitSet = false;
  std::int32_t m_nTransit = 0;
};

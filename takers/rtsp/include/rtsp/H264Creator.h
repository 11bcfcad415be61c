// CH264Creator: the H.264 RTP depacketiser (single NAL units, STAP-A, FU-A) that turns the
// payloads of one frame into an Annex B byte stream, appended to a vector the caller owns.
#pragma once

#include <cstdint>
#include <vector>

class CH264Creator {
 public:
  explicit CH264Creator(std::vector<std::uint8_t>* output);
  virtual ~CH264Creator();
  CH264Creator(const CH264Creator&) = delete;
  CH264Creator& operator=(const CH264Creator&) = delete;

  // Takes one RTP payload: true when taken, false when rejected (nothing appended then).
  // *frameEnd is set (never cleared) when a single unit or the end of a fragmented one arrives.
  bool AddPacket(const std::uint8_t* payload, std::uint8_t* frameEnd, int length);

 private:
  void AppendStartCode();

  std::uint8_t m_inFragment = 0;
  std::uint8_t m_fragmentHeader = 0;
  std::vector<std::uint8_t>* m_output;
};

// The creator of the second-generation sessions: it also records the NAL unit type of the last
// payload it took (255 before the first), which the stream thread's non-VCL filter reads, and
// can pass a payload through unchanged (raw mode, type 40).
class CH264CreatorEx : public CH264Creator {
 public:
  static constexpr std::uint8_t kRawType = 40;

  explicit CH264CreatorEx(std::vector<std::uint8_t>* output);
  ~CH264CreatorEx() override;

  // Records the payload's type (first byte & 0x1F) and depacketises it as AddPacket does.
  bool AddPacketRecorded(const std::uint8_t* payload, std::uint8_t* frameEnd, int length);
  // Appends the payload as it stands (no start code, no frame end) and records type 40.
  void AddRaw(const std::uint8_t* payload, int length);

  std::uint8_t m_nNalUnitType = 255;
  std::vector<std::uint8_t>* m_pOutput;
};

// The packet reader ("DEMUX1") of an older recorder's MPEG-4 recording: the record layout
// before 2.2 seen as a configuration block and a run of packets, each a 24-byte header and
// its payload.
//
//   at 8:      uint32 L
//   at 12 + L: uint32 P (packet count), uint32 (not used), uint32 C (>= 1), C bytes of the
//              first decoder configuration, uint32 D, D bytes of the second
//   then P packets: 16 bytes of four carried uint32 values, byte 16 type (1 audio,
//              2 video), byte 17 video kind (1 starts a group, 2, 4, 8), byte 18
//              configuration selector, byte 19 unused, uint32 payload length, payload.
//
// Every length is checked against the file and against the caller's buffer before it is
// used: a packet that runs past the end of the file ends the packets, one that does not
// fit into the buffer is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Mpeg4ToMjpeg {

inline constexpr std::size_t kPacketHeaderSize = 24;
// Size of the converter's packet buffer: the largest packet (with its configuration) converted.
inline constexpr std::size_t kPacketBufferSize = 1310720;

enum class EPacketType : std::uint8_t { Audio = 1, Video = 2 };
inline constexpr std::uint8_t kVideoKindIntra = 1;

struct CPacketHeader {
  std::uint32_t carried[4] = {};
  std::uint8_t type = 0;
  std::uint8_t videoKind = 0;
  std::uint8_t configSelector = 0;
  std::uint32_t payloadLength = 0;
};

// One packet as handed out: its header and its bytes in the caller's buffer; for a video
// packet of kind 1 the bytes begin with the configuration its selector asks for.
struct CPacket {
  CPacketHeader header;
  std::size_t size = 0;
  bool IsVideo() const { return header.type == static_cast<std::uint8_t>(EPacketType::Video); }
  bool IsAudio() const { return header.type == static_cast<std::uint8_t>(EPacketType::Audio); }
  bool IsIntra() const { return IsVideo() && header.videoKind == kVideoKindIntra; }
};

enum class EPacketFilter { AnyType, IntraVideoOnly };

class CPacketReader {
 public:
  static constexpr char kName[] = "DEMUX1";

  // Asked once on Open for the data files that cover a time (seconds since 1970).
  using DataFileLister = std::function<std::vector<std::string>(std::int64_t time)>;

  // `buffer` receives every packet's bytes; it must outlive the reader.
  CPacketReader(DataFileLister lister, std::span<std::uint8_t> buffer);
  ~CPacketReader();
  CPacketReader(const CPacketReader&) = delete;
  CPacketReader& operator=(const CPacketReader&) = delete;

  // Selects the data file whose stretch (RecordNameTimes.h) holds the start time and reads
  // its configuration. False when no file holds it, or it cannot be opened or its
  // configuration does not fit.
  bool Open(std::int64_t startTime);

  // The next valid packet that passes the filter, or nothing when the packets end.
  std::optional<CPacket> Next(EPacketFilter filter);

  const std::vector<std::uint8_t>& FirstConfig() const { return m_config1; }
  const std::vector<std::uint8_t>& SecondConfig() const { return m_config2; }
  std::uint32_t PacketCount() const { return m_packetCount; }
  // Packets passed over because they did not fit into the buffer.
  std::size_t OversizedCount() const { return m_oversized; }

 private:
  bool ReadAt(std::uint64_t offset, void* to, std::size_t count);
  bool ReadUint32(std::uint64_t offset, std::uint32_t& value);
  void Close();

  DataFileLister m_lister;
  std::span<std::uint8_t> m_buffer;
  int m_fd = -1;
  std::uint64_t m_fileSize = 0;
  std::uint64_t m_position = 0;
  std::uint32_t m_packetCount = 0;
  std::uint32_t m_packetsRead = 0;
  std::size_t m_oversized = 0;
  std::vector<std::uint8_t> m_config1, m_config2;
};

// Whether a header describes a packet the conversion uses: a video packet of kind 1, 2,
// 4 or 8 with a selector of at most 5, or any audio packet.
bool IsValidPacket(const CPacketHeader& header);

}  // namespace Mpeg4ToMjpeg

/*
 * Finds the recording that covers a start time, loads its two decoder configurations, then hands
 * out packets one at a time through a buffer owned by the caller. Open must succeed before Next
 * yields anything, since it sets the descriptor, file size and position that Next works from.
 * Reads go through ReadAt with absolute offsets, so the descriptor's own file position plays no
 * part. Each packet handed out overwrites the bytes of the one before, so a caller must finish
 * with it before asking for another.
 */
#include "Mpeg4ToMjpeg/PacketReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Mpeg4ToMjpeg/RecordNameTimes.h"
#include "platform/bytes.h"
#include "platform/text.h"

namespace Mpeg4ToMjpeg {
namespace {

constexpr std::uint8_t kMaxConfigSelector = 5;
constexpr std::uint8_t kSelectorBothConfigs = 0, kSelectorFirstConfig = 2;

}  // namespace

bool IsValidPacket(const CPacketHeader& h) {
  if (h.type == static_cast<std::uint8_t>(EPacketType::Audio)) return true;
  if (h.type != static_cast<std::uint8_t>(EPacketType::Video)) return false;
  const bool kind = h.videoKind == 1 || h.videoKind == 2 || h.videoKind == 4 || h.videoKind == 8;
  return kind && h.configSelector <= kMaxConfigSelector;
}

CPacketReader::CPacketReader(DataFileLister lister, std::span<std::uint8_t> buffer)
    : m_lister(std::move(lister)), m_buffer(buffer) {}

CPacketReader::~CPacketReader() { Close(); }

void CPacketReader::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool CPacketReader::ReadAt(std::uint64_t offset, void* to, std::size_t count) {
  // Comparing count with what is left, instead of adding it to offset, cannot wrap: in a 100-byte
  // file, offset 90 allows a count of 10 and refuses 11.
  if (offset > m_fileSize || count > m_fileSize - offset) return false;
  auto* p = static_cast<std::uint8_t*>(to);
  while (count > 0) {
    const ssize_t n = ::pread(m_fd, p, count, static_cast<off_t>(offset));
    // Zero means the file ended before the size seen at Open, for instance because it was
    // shortened since; without this exit the loop would not finish.
    if (n <= 0) return false;
    p += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool CPacketReader::ReadUint32(std::uint64_t offset, std::uint32_t& value) {
  std::uint8_t b[4];
  if (!ReadAt(offset, b, sizeof b)) return false;
  value = platform::LoadLe32(b);
  return true;
}

bool CPacketReader::Open(std::int64_t startTime) {
  Close();
  const std::vector<std::string> files = m_lister ? m_lister(startTime) : std::vector<std::string>();
  // The file whose stretch begins last at or before the start time, if its stretch holds it.
  const std::string* chosen = nullptr;
  std::int64_t chosenEnd = 0;
  for (const std::string& file : files) {
    const auto stretch = RecordStretchFromPath(platform::Utf8ToWide(file));
    if (!stretch || stretch->start > startTime) continue;
    chosen = &file;
    chosenEnd = stretch->end;
  }
  if (!chosen || startTime > chosenEnd) return false;

  m_fd = ::open(chosen->c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) return false;
  struct stat st {};
  if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  m_fileSize = static_cast<std::uint64_t>(st.st_size);

  std::uint32_t headerLength = 0, unused = 0, c = 0, d = 0;
  std::uint64_t at = 12;
  if (!ReadUint32(8, headerLength)) return Close(), false;
  at += headerLength;
  if (!ReadUint32(at, m_packetCount) || !ReadUint32(at + 4, unused) || !ReadUint32(at + 8, c))
    return Close(), false;
  at += 12;
  // Both configurations go in front of a payload in the buffer, so together they must fit.
  if (c < 1 || c > m_buffer.size() || c > m_fileSize - std::min(at, m_fileSize))
    return Close(), false;
  m_config1.resize(c);
  if (!ReadAt(at, m_config1.data(), c) || !ReadUint32(at + c, d)) return Close(), false;
  at += c + 4ull;
  // c was held to the buffer size above, so the subtraction cannot wrap. An empty second
  // configuration passes, as a read of zero bytes succeeds.
  if (d > m_buffer.size() - c) return Close(), false;
  m_config2.resize(d);
  if (!ReadAt(at, m_config2.data(), d)) return Close(), false;
  m_position = at + d;
  m_packetsRead = 0;
  m_oversized = 0;
  return true;
}

std::optional<CPacket> CPacketReader::Next(EPacketFilter filter) {
  while (m_fd >= 0 && m_packetsRead < m_packetCount) {
    std::uint8_t raw[kPacketHeaderSize];
    if (!ReadAt(m_position, raw, sizeof raw)) break;
    CPacket packet;
    CPacketHeader& h = packet.header;
    for (int i = 0; i < 4; ++i) h.carried[i] = platform::LoadLe32(raw + 4 * i);
    h.type = raw[16];
    h.videoKind = raw[17];
    h.configSelector = raw[18];
    h.payloadLength = platform::LoadLe32(raw + 20);
    const std::uint64_t payloadAt = m_position + kPacketHeaderSize;
    if (h.payloadLength > m_fileSize - payloadAt) break;  // cut short: the packets end here
    // Position and count move on before the content is checked, so each skip below resumes at the
    // following packet, and skipped packets still count towards m_packetCount.
    m_position = payloadAt + h.payloadLength;
    ++m_packetsRead;

    if (!IsValidPacket(h)) continue;
    if (filter == EPacketFilter::IntraVideoOnly && !packet.IsIntra()) continue;
    std::size_t prefix = 0;
    if (packet.IsIntra()) {
      // Selector 0 puts both configurations in front, 2 only the first, the other accepted values
      // none. With configurations of 30 and 10 bytes and a payload of 1000, selector 0 gives a
      // prefix of 40 and a size of 1040.
      if (h.configSelector == kSelectorBothConfigs) prefix = m_config1.size() + m_config2.size();
      else if (h.configSelector == kSelectorFirstConfig) prefix = m_config1.size();
    }
    // Open made sure that both configurations fit together, so prefix never exceeds the buffer
    // size.
    if (h.payloadLength > m_buffer.size() - prefix) {
      ++m_oversized;
      continue;
    }
    if (prefix > 0) {
      std::memcpy(m_buffer.data(), m_config1.data(), m_config1.size());
      if (prefix > m_config1.size())
        std::memcpy(m_buffer.data() + m_config1.size(), m_config2.data(), m_config2.size());
    }
    if (!ReadAt(payloadAt, m_buffer.data() + prefix, h.payloadLength)) break;
    packet.size = prefix + h.payloadLength;
    return packet;
  }
  // Closing makes the end final: later calls find no descriptor and return nothing until Open
  // succeeds again.
  Close();
  return std::nullopt;
}

}  // namespace Mpeg4ToMjpeg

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
    : lister_(std::move(lister)), buffer_(buffer) {}

CPacketReader::~CPacketReader() { Close(); }

void CPacketReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool CPacketReader::ReadAt(std::uint64_t offset, void* to, std::size_t count) {
  if (offset > fileSize_ || count > fileSize_ - offset) return false;
  auto* p = static_cast<std::uint8_t*>(to);
  while (count > 0) {
    const ssize_t n = ::pread(fd_, p, count, static_cast<off_t>(offset));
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
  const std::vector<std::string> files = lister_ ? lister_(startTime) : std::vector<std::string>();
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

  fd_ = ::open(chosen->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  fileSize_ = static_cast<std::uint64_t>(st.st_size);

  std::uint32_t headerLength = 0, unused = 0, c = 0, d = 0;
  std::uint64_t at = 12;
  if (!ReadUint32(8, headerLength)) return Close(), false;
  at += headerLength;
  if (!ReadUint32(at, packetCount_) || !ReadUint32(at + 4, unused) || !ReadUint32(at + 8, c))
    return Close(), false;
  at += 12;
  // Both configurations go in front of a payload in the buffer, so together they must fit.
  if (c < 1 || c > buffer_.size() || c > fileSize_ - std::min(at, fileSize_))
    return Close(), false;
  config1_.resize(c);
  if (!ReadAt(at, config1_.data(), c) || !ReadUint32(at + c, d)) return Close(), false;
  at += c + 4ull;
  if (d > buffer_.size() - c) return Close(), false;
  config2_.resize(d);
  if (!ReadAt(at, config2_.data(), d)) return Close(), false;
  position_ = at + d;
  packetsRead_ = 0;
  oversized_ = 0;
  return true;
}

std::optional<CPacket> CPacketReader::Next(EPacketFilter filter) {
  while (fd_ >= 0 && packetsRead_ < packetCount_) {
    std::uint8_t raw[kPacketHeaderSize];
    if (!ReadAt(position_, raw, sizeof raw)) break;
    CPacket packet;
    CPacketHeader& h = packet.header;
    for (int i = 0; i < 4; ++i) h.carried[i] = platform::LoadLe32(raw + 4 * i);
    h.type = raw[16];
    h.videoKind = raw[17];
    h.configSelector = raw[18];
    h.payloadLength = platform::LoadLe32(raw + 20);
    const std::uint64_t payloadAt = position_ + kPacketHeaderSize;
    if (h.payloadLength > fileSize_ - payloadAt) break;  // cut short: the packets end here
    position_ = payloadAt + h.payloadLength;
    ++packetsRead_;

    if (!IsValidPacket(h)) continue;
    if (filter == EPacketFilter::IntraVideoOnly && !packet.IsIntra()) continue;
    std::size_t prefix = 0;
    if (packet.IsIntra()) {
      if (h.configSelector == kSelectorBothConfigs) prefix = config1_.size() + config2_.size();
      else if (h.configSelector == kSelectorFirstConfig) prefix = config1_.size();
    }
    if (h.payloadLength > buffer_.size() - prefix) {
      ++oversized_;
      continue;
    }
    if (prefix > 0) {
      std::memcpy(buffer_.data(), config1_.data(), config1_.size());
      if (prefix > config1_.size())
        std::memcpy(buffer_.data() + config1_.size(), config2_.data(), config2_.size());
    }
    if (!ReadAt(payloadAt, buffer_.data() + prefix, h.payloadLength)) break;
    packet.size = prefix + h.payloadLength;
    return packet;
  }
  Close();
  return std::nullopt;
}

}  // namespace Mpeg4ToMjpeg

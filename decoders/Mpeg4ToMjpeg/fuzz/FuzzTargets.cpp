#include "FuzzTargets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Mpeg4ToMjpeg/RecordNameTimes.h"
#include "Mpeg4ToMjpeg/PacketReader.h"
#include "Mpeg4VolHeader.h"
#include "SdpDescription.h"

namespace Mpeg4ToMjpeg {
namespace {

const std::string& FuzzFile() {
  static const std::string path = [] {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir) dir = std::getenv("TMPDIR");
    // The reader takes the recording's times from the start of the file name, so the name
    // is a recorder's name inside a folder of this process.
    const std::string folder = std::string(dir ? dir : "/tmp") + "/fuzz-" + std::to_string(getpid());
    ::mkdir(folder.c_str(), 0700);
    return folder + "/20090301120000_20090301120500.MP4";
  }();
  return path;
}

}  // namespace

void FuzzPacketReader(const std::uint8_t* data, std::size_t size) {
  const std::string& path = FuzzFile();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size);
  ::close(fd);
  if (!written) return;
  // A small buffer makes the size checks matter; its tail must stay untouched.
  constexpr std::size_t kBuffer = 256, kGuard = 16;
  std::vector<std::uint8_t> buffer(kBuffer + kGuard, 0xA5);
  const auto start = RecordStretchFromPath(L"20090301120000_20090301120500.MP4")->start;
  for (EPacketFilter filter : {EPacketFilter::AnyType, EPacketFilter::IntraVideoOnly}) {
    CPacketReader reader([&](std::int64_t) { return std::vector<std::string>{path}; },
                         std::span<std::uint8_t>(buffer.data(), kBuffer));
    if (!reader.Open(start)) return;
    while (auto packet = reader.Next(filter))
      if (packet->size > kBuffer) std::abort();
    for (std::size_t i = kBuffer; i < buffer.size(); ++i)
      if (buffer[i] != 0xA5) std::abort();
  }
}

void FuzzSdp(const std::uint8_t* data, std::size_t size) {
  const CSdpDescription d =
      CSdpDescription::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const CStreamParameters p = TakeStreamParameters(d);
  if (p.width > kMaxPictureSide || p.height > kMaxPictureSide) std::abort();
}

void FuzzVolHeader(const std::uint8_t* data, std::size_t size) {
  // Exactly the input, so that a read past its end is seen.
  const std::vector<std::uint8_t> bytes(data, data + size);
  if (const auto picture = VolPictureSize(bytes.data(), bytes.size())) {
    // Sizes are 13-bit fields.
    if (picture->first > 8191 || picture->second > 8191) std::abort();
  }
}

}  // namespace Mpeg4ToMjpeg

// Fuzz entries of the record store's readers of texts from outside: the configuration (MCFG)
// block of an option record, and the times read from a record file's name.
#pragma once

#include "Mpeg4ToMjpeg/RecordNameTimes.h"
#include "platform/bytes.h"
#include "platform/text.h"
#include "recordstore/CKesReadRecordFile.h"
#include "recordstore/ConfigurationBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The input is an option record's bytes (an exact copy, so that a read past its end is seen).
inline void FuzzConfigurationBlock(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  KestraLib::TextMap map;
  const bool block = ReadConfigurationBlock(bytes.data(), std::uint32_t(bytes.size()), map);
  if (!block && !map.empty()) std::abort();
  // Each pair takes at least its two 4-byte lengths.
  if (map.size() > bytes.size() / 8) std::abort();
}

// The input is a frame count and an index (4 bytes each) and a path (UTF-8).
inline void FuzzNameTimes(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return;
  const std::uint32_t count = platform::LoadLe32(data), index = platform::LoadLe32(data + 4);
  const std::wstring path = platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data + 8), size - 8));
  const std::wstring time = CKesReadRecordFile::SpreadTimeText(path, count, index);
  if (!time.empty() && time.size() != 17) std::abort();
  if (const auto stretch = Mpeg4ToMjpeg::RecordStretchFromPath(path)) {
    if (Mpeg4ToMjpeg::RecorderTimeToSeconds(std::wstring_view(path).substr(path.find_last_of(L'/') + 1, 14)) !=
        stretch->start)
      std::abort();
  }
}

// Fuzz entry of the H.264 stream utilities: the input as an Annex-B buffer (start codes,
// access-unit scans, the sprop text built from it, the SPS as it stands in a stream) and as a
// sprop text (base64 and the SPS reader). Each call works on an exact copy of the input, so
// that a read past its end is seen; the sizes read must stay in range.
#pragma once

#include "media/base64.h"
#include "media/h264.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

inline void CheckSpsSize(const H264SpsInfo& sps) {
  if (GetSpsWidth(sps) < 0 || GetSpsHeight(sps) < 0) std::abort();
}

inline void FuzzH264Stream(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::size_t offset = 0;
  int startCode = 0;
  if (FindH264StartCode(bytes.data(), bytes.size(), offset, startCode) &&
      (offset >= bytes.size() || (startCode != 3 && startCode != 4)))
    std::abort();
  H264AccessUnitInfo info;
  for (const bool head : {false, true}) {
    const bool picture = head ? ScanH264AccessUnitHead(bytes.data(), bytes.size(), info)
                              : ScanH264AccessUnit(bytes.data(), bytes.size(), info);
    if (picture && std::size_t(info.pictureOffset) >= bytes.size()) std::abort();
    if (info.spsLength > 0 && std::size_t(info.spsOffset) + std::size_t(info.spsLength) > bytes.size())
      std::abort();
    if (info.spsLength > 0)
      CheckSpsSize(ParseH264SpsUnit(bytes.data() + info.spsOffset, std::size_t(info.spsLength)));
  }
  std::string sprop;
  BuildSpropFromAccessUnit(bytes.data(), bytes.size(), sprop);
  CheckSpsSize(ParseH264SpsUnit(bytes.data(), bytes.size()));

  const std::string text(bytes.begin(), bytes.end());
  const std::vector<std::uint8_t> decoded = Base64Decode(text);
  if (decoded.size() > text.size()) std::abort();
  H264SpsInfo fromText = ParseH264Sps(text);
  CheckSpsSize(fromText);
  ParseH264Sps(fromText);
  CheckSpsSize(fromText);
}

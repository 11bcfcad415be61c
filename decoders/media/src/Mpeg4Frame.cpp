/*
 * Walks an MPEG-4 frame from start code to start code and notes where its header sections, user
 * data and first VOP lie, and how that VOP is coded. The frame must open with a start code; from
 * there FindMpegStartCode supplies the next position until a VOP ends the walk with success.
 * IsMpeg4IntraFrame runs the same scan and compares the coding type, while IsMpeg4HeaderStart
 * looks at the first four bytes alone.
 */
#include "media/Mpeg4Frame.h"

#include "media/mpeg.h"

namespace MyCamera {

namespace {

constexpr std::uint8_t kVisualObjectSequence = 0xB0;
constexpr std::uint8_t kVideoObject1 = 0x01;
constexpr std::uint8_t kUserData = 0xB2;
constexpr std::uint8_t kGroupOfVop = 0xB3;
constexpr std::uint8_t kVop = 0xB6;

const std::uint8_t kCodingTypes[4] = {kMpeg4IntraVop, kMpeg4PredictedVop, kMpeg4BidirectionalVop,
                                      kMpeg4SpriteVop};

// The section before a VOP or user data ends there: the GOV's when there is one, else the VOS's.
void EndHeaderSection(Mpeg4FrameInfo& info, std::int32_t at) {
  if (info.govOffset != 0)
    info.govLength = at - info.govOffset;
  else if (info.vosOffset != 0)
    info.vosLength = at - info.vosOffset;
}

}  // namespace

bool ScanMpeg4Frame(const std::uint8_t* bytes, std::size_t length, Mpeg4FrameInfo& info) {
  info = Mpeg4FrameInfo{};
  if (bytes == nullptr || length < 4 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1) return false;
  // Each start code found lies with its code byte inside the frame: bytes[i + 3] is readable.
  std::size_t i = 0;
  for (;;) {
    const std::uint8_t code = bytes[i + 3];
    const auto at = static_cast<std::int32_t>(i);
    switch (code) {
      case kVisualObjectSequence:
      case kVideoObject1:
        info.flags |= kMpeg4VosSeen;
        info.vosOffset = at;
        info.vosLength = 0;  // a repeated header drops the earlier one's length
        break;
      case kUserData:
        info.flags |= kMpeg4UserDataSeen;
        info.userDataOffset = at;
        info.userDataLength = 0;
        EndHeaderSection(info, at);
        break;
      case kGroupOfVop:
        info.flags |= kMpeg4GovSeen;
        info.govOffset = at;
        info.govLength = 0;
        // A GOV closes the VOS section, and from here on EndHeaderSection moves the GOV's end
        // instead.
        if (info.vosOffset != 0) info.vosLength = at - info.vosOffset;
        break;
      case kVop:
        info.vopOffset = at;
        EndHeaderSection(info, at);
        // The top two bits of the byte after the start code index the table: 0x40 >> 6 is 1, a
        // predicted VOP. A frame that ends right after the code byte gets 0.
        info.codingType = i + 4 < length ? kCodingTypes[bytes[i + 4] >> 6] : 0;
        return true;
      default:
        break;
    }
    std::size_t next = 0;
    // Running out of start codes before a VOP returns false, but info keeps what was found so far.
    if (!FindMpegStartCode(bytes + i + 4, length - (i + 4), next)) return false;
    const std::size_t j = i + 4 + next;
    const auto end = static_cast<std::int32_t>(j);
    // Provisional length up to the next start code, whatever its type: a GOV at 20 followed by a
    // code at 27 gets 7.
    if (code == kVisualObjectSequence || code == kVideoObject1)
      info.vosLength = end - info.vosOffset;
    else if (code == kUserData)
      info.userDataLength = end - info.userDataOffset;
    else if (code == kGroupOfVop)
      info.govLength = end - info.govOffset;
    i = j;
  }
}

bool IsMpeg4HeaderStart(const std::uint8_t* bytes, std::size_t length) {
  return bytes != nullptr && length >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 &&
         (bytes[3] == kVisualObjectSequence || bytes[3] == kVideoObject1);
}

bool IsMpeg4IntraFrame(const std::uint8_t* bytes, std::size_t length) {
  Mpeg4FrameInfo info;
  return bytes != nullptr && length > 4 && ScanMpeg4Frame(bytes, length, info) &&
         info.codingType == kMpeg4IntraVop;
}

}  // namespace MyCamera

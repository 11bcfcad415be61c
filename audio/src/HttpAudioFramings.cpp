/*
 * Cuts received HTTP bodies into blocks of audio and builds the headers of outgoing Teli units;
 * the audio bytes themselves pass through unchanged. The chunk reader and the AAC cutter are fed
 * read by read: they call the sink for complete blocks and carry a cut one over in their own
 * members, so one object serves one stream and its reads must come in order. The Teli reader works
 * the other way round: the caller owns the receive buffer, asks for one payload at a time and
 * receives new bytes behind those left held.
 */
#include "audio/HttpAudioFramings.h"

#include "net/MySocket.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace audio {

namespace {

const std::uint8_t kWvaMarker[] = {'5', '6', '\r', '\n'};
constexpr std::size_t kWvaAudioOffset = 10;
// 10 + 80: the chunk's closing "\r\n" is left out, so a block goes out without waiting for those
// two bytes, and the next marker search passes over them.
constexpr std::size_t kWvaStep = 90;  // the marker to the end of the audio bytes

const std::uint8_t kTeliMarker[] = {'3', '2', '9', '7'};

}  // namespace

void CWva100Reader::Read(const std::uint8_t* data, std::size_t length, const BlockSink& deliver) {
  if (data == nullptr) return;
  if (m_held > 0) {
    // A marker 50 bytes before the end of one read leaves 50 bytes held, so the next read gives up
    // to 40 here; a shorter one adds what it has and returns with the chunk still open.
    const std::size_t taken = std::min(length, kWvaStep - m_held);
    std::memcpy(m_pending.data() + m_held, data, taken);
    m_held += taken;
    if (m_held < kWvaStep) return;
    // Cleared before the sink runs, so that a sink that throws does not leave a full chunk behind
    // to be delivered again.
    m_held = 0;
    deliver(m_pending.data() + kWvaAudioOffset, kWvaAudioBytes);
  }
  std::size_t table[256];
  bool ready = false;
  std::size_t from = 0;
  while (from < length) {
    const std::uint8_t* hit = FindBytesQuickSearch(length - from, kWvaMarker, sizeof kWvaMarker, table, &ready, data + from);
    if (hit == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(hit - data);
    if (length - at < kWvaStep) {
      m_held = length - at;
      std::memcpy(m_pending.data(), hit, m_held);
      break;
    }
    deliver(hit + kWvaAudioOffset, kWvaAudioBytes);
    from = at + kWvaStep;
  }
}

void CAacUnitCutter::Read(const std::uint8_t* data, std::size_t length, const BlockSink& deliver) {
  if (data == nullptr) return;
  std::size_t at = 0;
  if (m_headerHeld > 0) {
    const std::size_t taken = std::min(length, m_header.size() - m_headerHeld);
    std::memcpy(m_header.data() + m_headerHeld, data, taken);
    m_headerHeld += taken;
    at = taken;
    if (m_headerHeld < m_header.size()) return;
    m_headerHeld = 0;
    // AU-size is the upper 13 bits of the second word: header bytes 00 10 03 20 give 0x0320 >> 3 =
    // 100, so the unit is 104 bytes long.
    m_unitLength = UnitLength(m_header.data());
    m_unit.assign(m_header.begin(), m_header.end());
  }
  if (!m_unit.empty()) {
    const std::size_t taken = std::min(length - at, m_unitLength - m_unit.size());
    m_unit.insert(m_unit.end(), data + at, data + at + taken);
    at += taken;
    if (m_unit.size() < m_unitLength) return;
    deliver(m_unit.data(), m_unit.size());
    m_unit.clear();
  }
  while (at < length) {
    const std::size_t left = length - at;
    if (left < m_header.size()) {
      std::memcpy(m_header.data(), data + at, left);
      m_headerHeld = left;
      return;
    }
    // At least 4 even for an AU-size of 0, so each pass moves on and the loop ends.
    const std::size_t unit = UnitLength(data + at);
    if (left < unit) {
      m_unitLength = unit;
      m_unit.assign(data + at, data + length);
      return;
    }
    deliver(data + at, unit);
    at += unit;
  }
}

std::array<std::uint8_t, 20> TeliAudioUnitHeader(std::uint32_t payloadLength) {
  // The length takes bits 1 to 24 between fixed bits: 1280 (0x500) gives 0xFE000A01, stored low
  // byte first as 01 0A 00 FE. The mask keeps a larger value out of the top seven bits.
  const std::uint32_t lengthWord = 0xFE000001u | ((payloadLength & 0xFFFFFFu) << 1);
  return {'3', '2', '9', '7', 0x14, kTeliAudioType,
          0x01, 0x58, 0x00, 0x80,  // time zero with the writer's flag bits (0x80005801)
          0x00, 0x00,
          std::uint8_t(lengthWord), std::uint8_t(lengthWord >> 8), std::uint8_t(lengthWord >> 16),
          std::uint8_t(lengthWord >> 24),
          0x00, 0x80, 0x20, 0x00};
}

// The same layout with a constant payload: 07 00 00 FE encodes the length 3, for the three bytes
// behind the 20-byte header.
const std::array<std::uint8_t, 23> kTeliChattingPacket = {'3', '2', '9', '7', 0x14, kTeliChattingType, 0x01, 0x58,
                                                           0x00, 0x80, 0x00, 0x00, 0x07, 0x00, 0x00, 0xFE,
                                                           0x00, 0x80, 0x20, 0x00, 0x02, 0x41, 0x00};

bool HoldsAudioIsOff(const std::uint8_t* data, std::size_t length) {
  std::size_t table[256];
  bool ready = false;
  return FindBytesQuickSearch(length, reinterpret_cast<const std::uint8_t*>(kAudioIsOff), sizeof kAudioIsOff - 1, table,
                              &ready, data) != nullptr;
}

CTeliAudioUnitReader::Result CTeliAudioUnitReader::Take(std::uint8_t* buffer, std::size_t& held,
                                                        std::unique_ptr<std::uint8_t[]>& payload, int& length) {
  for (;;) {
    std::size_t excess = 0;
    if (m_unit) {
      try {
        excess = TeliFrameUnit::Append(held, m_unit.get(), buffer);
      } catch (const std::bad_alloc&) {
        return Result::kNoMemory;
      }
    } else if (held < TeliUnitHeader::kSize) {
      // Bytes too few for a header stay in the buffer as they are. The camera's text is 12 bytes
      // long, so it is looked for here, before a header's worth has come.
      return HoldsAudioIsOff(buffer, held) ? Result::kAudioOff : Result::kNeedMore;
    } else {
      // A unit starts here: the marker, and the header length that the payload count relies on.
      if (std::memcmp(buffer, kTeliMarker, sizeof kTeliMarker) != 0 ||
          TeliUnitHeader::HeaderLength(buffer) != TeliUnitHeader::kSize)
        return Result::kBroken;
      TeliFrameUnit* made = new (std::nothrow) TeliFrameUnit(buffer, TeliUnitTypeBit(kTeliAudioType));
      if (made == nullptr) return Result::kNoMemory;
      m_unit.reset(made);
      m_unit->payloadStart = buffer + TeliUnitHeader::kSize;
      try {
        excess = TeliFrameUnit::Append(held - TeliUnitHeader::kSize, m_unit.get(), buffer + TeliUnitHeader::kSize);
      } catch (const std::bad_alloc&) {
        return Result::kNoMemory;
      }
    }
    // The bytes beyond the unit go to the buffer's start; the others were taken.
    if (excess > 0) std::memmove(buffer, buffer + (held - excess), excess);
    // With 70 bytes held and a unit of 20 + 30, Append gets 50 and returns 20; those 20 are now at
    // the buffer's start and are all that counts as held.
    held = excess;
    if (!m_unit->IsComplete()) return Result::kNeedMore;
    int taken = 0;
    std::unique_ptr<std::uint8_t[]> copy(TeliFrameUnit::TakePayload(taken, m_unit.get()));
    // Asked before the reset below destroys the record.
    const bool stored = m_unit->IsStored();
    m_unit.reset();
    if (stored && taken > 0) {  // an empty audio unit has nothing to hand on
      if (!copy) return Result::kNoMemory;
      payload = std::move(copy);
      length = taken;
      return Result::kUnit;
    }
    if (held == 0) return Result::kNeedMore;
  }
}

}  // namespace audio
